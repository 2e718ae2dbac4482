// For each text of a corpus (a JSON list of texts, the file named first),
// whether the page's terminal parser stands between sequences after each of
// its characters: a JSON list of strings of 'g' (between) and '.' (inside).
// The xterm script is named second.
const { readFileSync } = require('node:fs');
const { Terminal } = require(require('node:path').resolve(process.argv[3]));

const texts = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const ends = texts.map((text) => {
  const terminal = new Terminal({ allowProposedApi: true, logLevel: 'off' });
  const input = terminal._core._inputHandler;
  let marks = '';
  for (const character of text) {
    input.parse(character);
    marks += input._parser.currentState === 0 ? 'g' : '.';
  }
  terminal.dispose();
  return marks;
});
process.stdout.write(JSON.stringify(ends));
