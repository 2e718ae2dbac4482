// For each text of a corpus (a JSON list of texts, the file named first),
// whether the page's terminal parser stands between sequences after each of
// its characters ('g' between, '.' inside), and the modes the text leaves
// the page's terminal in: a JSON list of {marks, modes}. The xterm script is
// named second.
const { readFileSync } = require('node:fs');
const { Terminal } = require(require('node:path').resolve(process.argv[3]));

// The modes a cut replays, as the page's terminal holds them.
function modesOf(terminal) {
  const core = terminal._core;
  const modes = terminal.modes;
  return JSON.stringify({
    screen: terminal.buffer.active.type,
    cursorKeys: modes.applicationCursorKeysMode,
    origin: modes.originMode,
    wrap: modes.wraparoundMode,
    cursorHidden: core.coreService.isCursorHidden,
    reverseWrap: modes.reverseWraparoundMode,
    keypad: modes.applicationKeypadMode,
    mouse: modes.mouseTrackingMode,
    focus: modes.sendFocusMode,
    encoding: core.coreMouseService.activeEncoding,
    paste: modes.bracketedPasteMode,
  });
}

const texts = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const results = texts.map((text) => {
  const terminal = new Terminal({ allowProposedApi: true, logLevel: 'off' });
  const input = terminal._core._inputHandler;
  let marks = '';
  for (const character of text) {
    input.parse(character);
    marks += input._parser.currentState === 0 ? 'g' : '.';
  }
  const modes = modesOf(terminal);
  terminal.dispose();
  return { marks, modes };
});
process.stdout.write(JSON.stringify(results));
