// Makes tests/fixtures/color/schemes.json: the roles the colour-scheme tests
// compare, as the published reference implementation of the Material 3
// colour system computes them. Run by hand, once, when the fixture must
// change; never by the build or CI, and the package is never a dependency.
//
//   mkdir -p /tmp/mcu && cd /tmp/mcu && npm init -y
//   npm install @material/material-color-utilities@0.3.0
//   cp <repo>/tools/color_fixture/make_schemes_fixture.mjs . && node make_schemes_fixture.mjs \
//       > <repo>/tests/fixtures/color/schemes.json
import * as m from '@material/material-color-utilities';

// The default accent, the yellow of the offered colours (a disliked hue once
// darkened) and the brown one (low chroma).
const seeds = [0xFF03A9F4, 0xFFFFFF00, 0xFF795548];
const variants = {
  tonalSpot: m.SchemeTonalSpot, fidelity: m.SchemeFidelity, monochrome: m.SchemeMonochrome,
  neutral: m.SchemeNeutral, vibrant: m.SchemeVibrant, expressive: m.SchemeExpressive,
  content: m.SchemeContent, rainbow: m.SchemeRainbow, fruitSalad: m.SchemeFruitSalad,
};
const roles = ['primary', 'secondary', 'tertiary', 'surface', 'surfaceContainerLowest', 'surfaceContainerLow',
  'surfaceContainer', 'surfaceContainerHigh', 'surfaceContainerHighest', 'error'];
const hex = (v) => '#' + (v >>> 0).toString(16).toUpperCase().padStart(8, '0');

const rows = [];
for (const seed of seeds) {
  for (const [name, Scheme] of Object.entries(variants)) {
    for (const dark of [false, true]) {
      const scheme = new Scheme(m.Hct.fromInt(seed), dark, 0.0);
      const row = { seed: hex(seed), variant: name, brightness: dark ? 'dark' : 'light' };
      for (const role of roles) row[role] = hex(m.MaterialDynamicColors[role].getArgb(scheme));
      rows.push(row);
    }
  }
}
// One scheme per line keeps the file small and its diffs readable.
console.log('[\n' + rows.map((r) => ' ' + JSON.stringify(r)).join(',\n') + '\n]');
