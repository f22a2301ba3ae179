// The leads and the power plug leaving their jacks: u_01.webp to u_19.webp
// (frames - 1 pictures), drawn at `box` over the top of the front.
window.UNPLUG = {
  box: [0, 0, 1600, 269],
  frames: 20
};
