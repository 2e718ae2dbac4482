// The page's terminal (80 columns, 25 rows, the tab's scrollback) fed each
// text of a JSON list (the file named first), in full: for each, the screen
// it ends on and the rows of its normal buffer, scrollback first. The xterm
// script is named second.
const { readFileSync } = require('node:fs');
const { Terminal } = require(require('node:path').resolve(process.argv[3]));

const texts = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const buffers = texts.map((text) => {
  const terminal = new Terminal({ allowProposedApi: true, logLevel: 'off', cols: 80, rows: 25, scrollback: 5000 });
  terminal._core._inputHandler.parse(text);
  const normal = terminal.buffer.normal;
  const rows = [];
  for (let at = 0; at < normal.length; at++) rows.push(normal.getLine(at).translateToString(true));
  const screen = terminal.buffer.active.type;
  terminal.dispose();
  return { screen, rows };
});
process.stdout.write(JSON.stringify(buffers));
