// Turning the pedal over: the frames, the four screws of the back plate and their
// pictures' boxes, in the inside view's pixels (1600 x 1436).
window.FLIP = {
  // f_00.webp to f_33.webp; the first `turn` frames turn the pedal face down, the rest
  // slide the plate off.
  frames: 34,
  turn: 20,
  screws: [[213.9, 205.8], [1386.1, 205.8], [213.9, 1102.5], [1386.1, 1102.5]],
  // Each screw's frame box relative to its centre: [left, top, right, bottom].
  screw_box: [-50, -110, 150, 150],
  // s0_00.webp to s0_13.webp for the first screw, and likewise for the others.
  screw_frames: 14,
  screw_r: 37.0
};
