// The words of the inside view: what every part that can be changed is and does, what
// each of its choices sounds like and where to set the knobs to hear it, for a player who
// has never opened a pedal; and the guide's short labels on the board. No behaviour of
// its own: the inside view fills the placeholders ({bb}, {bd}, {klon}, {kat}, {fuzz},
// {ts10}, {ts808}, {ts9} and {ts}, the Screamer on the left tape) with the player's
// circuit names when it draws a card.

// The shared opening of the two supply switches.
function SUPPLY_WHAT(n) {
  return 'DIP switch ' + n + ' sets the voltage this circuit runs on. Down is 9 V, how it ships. Up is 18 V. ' +
    'More voltage gives the chips more room to swing before they run out, so the signal can get bigger before it distorts on its own.';
}

// By mod id, with the version jumper (ts_ver) and the bias trimmer (logo_bias). opts: one
// line per choice, in the mod's own order, the shipped choice first; hear: for trimmers.
const MODINFO = {
  ts_drive_pot: {
    title: 'More gain ({ts})',
    part: 'DIP switch 1',
    what: 'The Drive knob is a 500k pot. Swapping it for a 1M pot is one of the oldest mods on TS-type overdrives: the same knob goes much further. DIP switch 1 up swaps in the 1M. All three circuits on the left tape share this one.',
    opts: [
      'Stock 500k.',
      '1M: more gain at every Drive setting, and a lot more near the top. A little louder and hairier.'
    ],
    try: 'Drive at halfway, flip DIP switch 1, then try it again with the Drive all the way up.'
  },
  bb_gain_pot: {
    title: 'More gain ({bb})',
    part: 'DIP switch 2',
    what: "The Gain knob is a 100k pot that does two jobs at once: it raises the first stage's gain and pushes harder into the second. A 250k pot makes both bigger. DIP switch 2 up swaps it in.",
    opts: [
      'Stock 100k.',
      '250k: more gain and more squash from the same knob. Thicker, and a little quieter, because the diodes hold the level.'
    ],
    try: 'Gain at halfway, flip DIP switch 2, and use Level to match the loudness.'
  },
  bd_vcc: {
    title: '18 V for the {bd}',
    part: 'DIP switch 3',
    what: SUPPLY_WHAT(3) + ' A real one is a 9 V pedal.',
    opts: [
      'Stock: 9 V.',
      'About 6 dB louder, and cleaner at the same Gain. Less hair, more punch.'
    ],
    try: 'Gain at halfway, flip DIP switch 3, then use Level to match the loudness.'
  },
  klon_gain_r: {
    title: 'More gain ({klon})',
    part: 'DIP switch 4',
    what: "A 422k resistor sets how much gain the {klon}'s gain stage can give. Fitting a bigger one is a common way to get more drive out of a Klon-type pedal. DIP switch 4 up swaps in 1M.",
    opts: [
      'Stock 422k.',
      '1M: more gain into the diodes. More drive and a little more level from the same Gain knob.'
    ],
    try: 'Gain at halfway, flip DIP switch 4.'
  },
  fuzz_vcc: {
    title: '18 V for the {fuzz}',
    part: 'DIP switch 5',
    what: SUPPLY_WHAT(5) + ' A real one runs on 9 V.',
    opts: [
      'Stock: 9 V.',
      'About 6 dB louder, and it keeps fuzzing when you dig in instead of choking.'
    ],
    try: 'Open the drawer, switch the {fuzz} on, play hard, flip DIP switch 5.'
  },
  bd_keeley: {
    title: 'The mod ({bd})',
    part: 'DIP switch 6',
    what: 'The {bd} is a BD-2-type circuit with a well-known mod. DIP switch 6 turns the mod on or off. Up means the mod is on, which is how it ships. Flip it down for the stock circuit. The Fat switch on the front is part of the mod, so it goes away while the mod is off.',
    opts: [
      'Modded: more bass let in, a fuller tone cap, and one clipping diode swapped. Fuller and smoother.',
      'Stock: brighter and a little thinner, with more bite on top. No Fat switch.'
    ],
    try: 'Gain around halfway, play a chord, and flip DIP switch 6 back and forth.'
  },
  bd_fat_r: {
    title: 'Fat switch depth ({bd})',
    part: 'Resistor, last stage',
    what: 'This sets how much the Fat switch on the front does. The switch itself is the original mod: it adds one capacitor, which makes the {bd} a little louder and a touch warmer. This resistor sits in the last stage, where the circuit already lifts the bass. Fit the bigger one and the Fat switch deepens that lift as well. Nothing changes while Fat is off, or while DIP switch 6 is down and the mod is out.',
    opts: [
      '6.8k: Fat is the original mod and nothing more. About 2 dB louder, slightly warmer.',
      '15k: Fat is clearly fuller. About 4 dB louder, with 5 dB more around the low strings.'
    ],
    honest: 'The 15k is our own addition, not part of the original mod.',
    try: 'Gain around halfway. Flip Fat on the front, then change this and flip it again.'
  },
  klon_blend: {
    title: 'Clean blend ({klon})',
    part: 'DIP switch 7',
    what: 'The {klon} mixes some of your clean guitar back in with the clipped sound. That clean part is a big reason it sounds open and keeps your pick attack. DIP switch 7 up takes the clean part out.',
    opts: [
      'Stock: clean and clipped mixed together. Open and punchy.',
      'Only the clipped part: thinner and grittier, more like a plain overdrive. Quieter too, most of all with the Gain low.'
    ],
    try: 'Gain low, play single notes, flip DIP switch 7. The lower the Gain, the bigger the change.'
  },
  bb_hard: {
    title: 'Hard clip ({bb})',
    part: 'DIP switch 8',
    what: "Some builders add two diodes after the {bb}'s second stage. They flatten the signal once it gets past about half a volt. DIP switch 8 up adds them.",
    opts: [
      "Stock: the circuit's own soft clipping. Touchy and amp-like.",
      'Squashed and grindy, more compressed, closer to a distortion pedal. Quieter: turn Level up to match.'
    ],
    try: 'Gain past halfway, strum hard, flip DIP switch 8.'
  },
  ts_ver: {
    title: 'Which circuit (left tape)',
    part: 'Jumper',
    what: 'The {ts10}, {ts808} and {ts9} share the same overdrive circuit. What changes is a few resistors at the input and the output, marked on the board next to the jumper. Move the jumper and the marked parts light up with their values.',
    opts: [
      '{ts10}: a 220 Ω resistor at the input, 470 Ω and 100k at the output, and the Volume knob loaded a little more, so it is a touch quieter at the same setting.',
      '{ts808}: no input resistor, 100 Ω and 10k at the output.',
      '{ts9}: no input resistor, 470 Ω and 100k at the output.'
    ],
    honest: "Straight into an amp, the three are within about 1 dB of each other. Most of the difference players hear between real ones comes from the chip each one shipped with and from part-to-part variation, and the {ts9}'s output can sound brighter into a long cable. There is no cable here, so they sound close.",
    try: 'Match the loudness with Volume, then switch and listen to the very top end. The left tape on the front switches the same thing.'
  },
  ts_diodes: {
    title: 'Clipping diodes ({ts})',
    part: 'Socket',
    what: "Two small diodes are what make an overdrive distort. When the signal gets bigger than a diode's turn-on voltage, the diode flattens it. Different diodes turn on at different voltages and bend the signal more softly or more sharply. This socket lets you swap them.",
    opts: [
      'Stock 1S1588: the original diode. Smooth, compressed, mid-forward.',
      'Red LEDs turn on much later, around 1.7 V. Louder, more open, less compressed.',
      'Germanium (1N34A) turns on early and gently. Softer, warmer, more compressed, a little quieter.',
      'Uneven: one diode swapped for a bigger 1N4001, so the two halves of the wave clip differently. A bit more texture, closer to an amp.',
      '2 + 1: two diodes in a row one way and one the other. One half of the wave clips later. A little louder and more amp-like.',
      'None: no diodes, so it hardly clips until the chip itself runs out of room. Much louder and cleaner with the Drive low; with the Drive up the chip clips hard and it turns raw.'
    ],
    try: 'Drive about two-thirds up. Step through them, and use Volume to keep them equally loud: louder always sounds better at first.'
  },
  ts_bass: {
    title: 'Bass into the clipping ({ts})',
    part: 'Socket',
    what: 'The {ts} cuts bass before it distorts. That cut is why it sounds tight, and why players use one to tighten up an amp. This cap sets where the cut starts. Bigger lets more bass through.',
    opts: [
      "Stock 47 nF: tight and focused, with the {ts}'s mid hump.",
      'Bass+: a bit fuller underneath.',
      'Bass++: much fuller. Can get woolly with lots of gain.',
      'Tight 22 nF: even less bass. Thin and cutting, good in front of a high-gain amp.'
    ],
    try: 'Play low chords with the Drive at halfway.'
  },
  ts_gain_r: {
    title: 'Gain range ({ts})',
    part: 'Socket',
    what: 'This resistor sets how much gain the Drive knob can give. Smaller means more gain at every Drive setting. It also raises the point where the bass cut starts, so the mid hump moves up.',
    opts: [
      'Stock 4.7k.',
      '3.3k: more gain and a slightly brighter hump.',
      '2.2k: a lot more gain, and the mids move up toward the treble.'
    ],
    try: 'Drive low to halfway. At full Drive they all clip hard, so the difference shrinks.'
  },
  ts_fb: {
    title: 'Fizz cap ({ts})',
    part: 'Socket',
    what: 'A tiny cap across the clipping rolls off the highest part of the distortion. Bigger rolls off more.',
    opts: [
      'Stock 51 pF.',
      '100 pF: a smoother, darker top. Less fizz with the Drive up.'
    ],
    try: 'Drive up, Tone past halfway, and listen to the very top.'
  },
  ts_tone_cap: {
    title: 'Tone range ({ts})',
    part: 'Socket',
    what: 'Before the Tone knob, a fixed cap rolls off the top end. Its size decides how much treble the Tone knob has to work with. Smaller lets more through; bigger lets less.',
    opts: [
      'Stock 220 nF.',
      '100 nF: brighter at every Tone setting. More sparkle and bite.',
      '470 nF: darker and rounder at every Tone setting. Good into a bright amp.'
    ],
    try: 'Tone at halfway, step through them, then turn the Tone knob with each one.'
  },
  bb_diodes: {
    title: 'Clipping diodes ({bb})',
    part: 'Socket',
    what: 'The {bb} clips with diodes inside its second stage, which makes it touchy and amp-like. This socket swaps those diodes, or changes how many are stacked each way.',
    opts: [
      'Stock: two silicon diodes each way.',
      'One each way: clips sooner. More gain and squash, a bit quieter.',
      'Red LEDs: clip later. Louder and more open.',
      'Germanium pair: softer, earlier, warmer.',
      'Three each way: more headroom and level before it clips. Cleaner and louder.',
      'None: much louder and cleaner, until the Gain is high enough for the chip itself to clip.'
    ],
    try: 'Gain past halfway, and use Level to keep them equally loud.'
  },
  bb_bass: {
    title: 'Bass into stage 2 ({bb})',
    part: 'Socket',
    what: 'The circuit has two gain stages. The cap between them decides how much bass gets into the second, dirtier stage.',
    opts: [
      'Stock 100 nF.',
      '220 nF: more bass in the dirt. Fuller, a little looser.',
      '47 nF: less bass. Tighter and brighter.'
    ],
    try: 'Play low chords with the Gain up.'
  },
  bb_early: {
    title: 'Gain network ({bb})',
    part: 'Jumper',
    what: "The first stage's gain is set by a small group of resistors and caps. The original pedal's values changed over the years. Move the jumper to pick a set.",
    opts: [
      'Late: the later values, and the most gain from the first stage.',
      'Early: the earliest values. Less gain and less low end from the first stage. More clean and see-through.',
      'Mid: in between for gain, with more low end from its bigger caps.'
    ],
    try: 'Gain low to halfway. That is where the first stage matters most.'
  },
  bb_fb_r: {
    title: 'Stage 2 gain ({bb})',
    part: 'Socket',
    what: "The second stage's gain is set by a 220k resistor. Swapping it for 330k is a common mod for more gain.",
    opts: [
      'Stock 220k.',
      '330k: about 3.5 dB more gain into the clipping from the same Gain knob. It breaks up sooner and gets hairier. It is not much louder, because the diodes hold the level.'
    ],
    try: 'Gain low to halfway. With the Gain all the way up both are clipping, so it changes less.'
  },
  bb_tone_cap: {
    title: 'Tone range ({bb})',
    part: 'Socket',
    what: 'After the Tone knob, a cap to ground takes off some of the top end. Its size decides how bright the whole Tone range is.',
    opts: [
      'Stock 10 nF.',
      '4.7 nF: brighter at every Tone setting.',
      '22 nF: darker and smoother at every Tone setting.'
    ],
    try: 'Tone at halfway, step through them, then turn the Tone knob with each one.'
  },
  klon_diodes: {
    title: 'Clipping diodes ({klon})',
    part: 'Socket',
    what: 'The {klon} clips with two germanium diodes, and swapping them is one of the most argued-about mods on Klon-type pedals. The diodes only shape the dirty part: the clean part it mixes in stays the same. A lower turn-on voltage means earlier, softer clipping. A higher one means later and harder.',
    opts: [
      'Stock 1N34A germanium: soft and warm. Turns on at about 0.3 V.',
      '1N4148 silicon: turns on around 0.6 V. Clips later, so it is louder and cleaner, with a firmer edge when you dig in.',
      'Red LEDs: turn on around 1.7 V. Barely clip unless the Gain is up. Loud and open, almost a boost.',
      'D9E, a Russian germanium: the lowest turn-on here, about 0.26 V. The softest and most compressed.',
      '1N60 germanium: about 0.33 V. Close to stock, a touch firmer.',
      'BAT41 Schottky: about 0.4 V, used in some Klon-type pedals. Turns on a little later than germanium and more suddenly: a bit louder and tighter.',
      'Germanium + silicon: one of each, so the two halves of the wave clip differently. A little more edge and texture.',
      'None: no diodes. Much louder and cleaner, until the Gain is high enough for the chip to run out of room; then it turns harsh.'
    ],
    try: 'Gain past halfway, pick hard, step through them. Use Level to keep them equally loud: louder always sounds better at first.'
  },
  klon_treble_cap: {
    title: 'Treble range ({klon})',
    part: 'Socket',
    what: "The {klon}'s Treble knob boosts or cuts everything above a certain point. This cap sets where that point is. Bigger moves it lower, so the knob works more on the upper mids than on the very top.",
    opts: [
      'Stock 3.9 nF.',
      '6.8 nF: the Treble knob reaches lower. Turned up, fuller and more forward. Turned down, darker.'
    ],
    try: 'Turn Treble all the way up, then all the way down, with each cap.'
  },
  klon_gain_cap: {
    title: 'Edge ({klon})',
    part: 'Socket',
    what: "A small cap across the gain stage's feedback trims the very top of what goes into the diodes. Smaller lets more top end into the clipping; bigger smooths it.",
    opts: [
      'Stock 390 pF.',
      '100 pF: more edge and bite in the drive.',
      '1 nF: a smoother, rounder drive with less fizz.'
    ],
    try: 'Gain past halfway, pick hard, and step through them.'
  },
  kat_jfet: {
    title: 'Transistors ({kat})',
    part: 'Sockets',
    what: 'The {kat} is built from two small transistors called JFETs. Each type has its own gain and turns on at its own voltage, which changes how the boost sounds and where the two trimmers set it.',
    opts: [
      'Stock 2N5458.',
      'J201: more gain and a very low turn-on voltage. With the trimmers where they are it runs out of range: more break-up, less clean.',
      'MPF102: close to stock, biased a little differently.'
    ],
    try: 'Level at halfway with Boost off, then on.'
  },
  kat_boost_cap: {
    title: 'Boost cap ({kat})',
    part: 'Socket',
    what: 'When you flip the Boost switch, this cap is switched in to raise the gain. Its size sets how much low end the boost lets through.',
    opts: [
      'Stock 2.7 µF.',
      '10 µF: more low end when Boost is on.'
    ],
    try: 'Boost switch on, play low notes.'
  },
  kat_drain1: {
    title: 'Trimmer 1 ({kat})',
    part: 'Trimmer',
    what: "A small screw-turned resistor that sets the first transistor's working voltage. Builders tune these by ear or with a meter on the test point next to it.",
    hear: 'Lower voltage: more gain and earlier break-up. Higher: cleaner and tighter.',
    try: 'Drag it up and down while you play. Double-click puts it back.'
  },
  kat_drain2: {
    title: 'Trimmer 2 ({kat})',
    part: 'Trimmer',
    what: "Sets the second transistor's working voltage, the same way as trimmer 1.",
    hear: 'Lower: more break-up from the second stage. Higher: cleaner.',
    try: 'Drag it up and down while you play. Double-click puts it back.'
  },
  fuzz_in_cap: {
    title: 'Input cap ({fuzz})',
    part: 'Socket',
    what: 'The cap at the input decides how much bass reaches the germanium transistors. Fuzz players swap it to tame a flubby low end.',
    opts: [
      'Stock 220 nF: full and thick.',
      '22 nF: tighter and brighter, less flub on the low notes.',
      '10 nF: thinner still, with the low strings cut right back.'
    ],
    try: 'Open the drawer, switch the {fuzz} on and play low notes.'
  },
  fuzz_sag: {
    title: 'Dying battery ({fuzz})',
    part: 'Trimmer',
    what: 'Old fuzz pedals sound different on a tired battery. The voltage sags, and the fuzz gates and sputters. Turn this up to drain the battery.',
    hear: 'All the way down is a fresh battery. Up, the notes break up and cut off sooner.',
    try: 'Drag it up while you hold a chord.'
  },
  logo_bias: {
    title: 'Bias ({fuzz})',
    part: 'Trimmer',
    what: 'Sets how open the fuzz is, by setting the working point of its last transistor.',
    hear: 'Down: it gates and sputters. Up: smooth and full.',
    try: 'Drag it down slowly while you play.'
  }
};

// The guide's label for each board point (the DIP block has its own, in the inside view).
const MODTAG = {
  ts_tone: 'Tone range',
  ts_clip: 'Diodes',
  ts_bass: 'Bass',
  ts_gain_r: 'Gain',
  ts_fb: 'Fizz',
  ts_ver: 'Left tape circuit',
  bb_tone: 'Tone range',
  bb_clip: 'Diodes',
  bb_bass: 'Bass',
  bb_fb_r: 'More gain',
  bb_early: 'Gain network',
  klon_gcap: 'Edge',
  klon_clip: 'Diodes',
  klon_treble_cap: 'Treble',
  kat_jfet: 'Transistors',
  kat_boost_cap: 'Boost cap',
  trim1: 'Trimmer 1',
  trim2: 'Trimmer 2',
  fuzz_cin: 'Input cap',
  fuzz_sag: 'Battery',
  bias: 'Bias'
};
