// The desk scenes in front of the pedal: where each picture is drawn and, for scenes
// that carry writing, the corners of the writing area (top left, top right, bottom
// right, bottom left), in plate pixels.
window.DESK = {
  scenes: {
    battery: { box: [342, 1170, 1150, 1643] },
    lead: { box: [143, 1170, 1426, 1687] },
    picks: { box: [507, 1170, 1087, 1661] },
    note: {
      box: [202, 1170, 1131, 1640],
      text: [[397.1, 1340.8], [961.5, 1303.7], [978.2, 1523.1], [413.8, 1560.1]]
    },
    tape: {
      box: [460, 1170, 1227, 1551],
      text: [[566.4, 1363.6], [1148.4, 1401.8], [1139.7, 1517.8], [557.7, 1479.6]]
    },
    slide: { box: [667, 1170, 1528, 1666] },
    battery_pick: { box: [498, 1170, 1528, 1652] },
    tape_pick: {
      box: [271, 1170, 1228, 1654],
      text: [[364.0, 1372.0], [946.6, 1343.4], [953.1, 1459.5], [370.5, 1488.2]]
    }
  }
};
