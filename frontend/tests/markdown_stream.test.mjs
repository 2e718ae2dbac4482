// A streamed answer's final drawing equals the whole text rendered at once,
// however the text was cut into pieces: each text of markdown_corpus.js in
// pieces of several sizes (or the sizes it names), each size at every
// phase (the first piece shorter by 0 to size-1 characters), a render
// after every piece. The page's own stream and renderer run here, bundled
// from the sources.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { buildSync } from 'esbuild';
import { frontendDir, openApp, useHarness } from './harness.mjs';

const harness = useHarness(before, after);

const CORPUS = eval(readFileSync(join(frontendDir, 'tests/markdown_corpus.js'), 'utf8'));
const PIECE_SIZES = [1, 2, 7, 97];

const bundle = buildSync({
  stdin: {
    contents: "export { MarkdownStream } from './src/chat/markdown_stream';\nexport { renderMarkdown } from './src/markdown';\n",
    resolveDir: frontendDir,
    loader: 'ts',
  },
  bundle: true,
  format: 'iife',
  globalName: 'streamUnderTest',
  target: 'es2022',
  write: false,
}).outputFiles[0].text;

// In the page: the first cut of `text` whose streamed drawing differs from
// the whole one, as [size, phase, streamed, whole], else null.
function firstDifference([text, sizes]) {
  const { MarkdownStream, renderMarkdown } = window.streamUnderTest;
  const whole = document.createElement('div');
  whole.append(renderMarkdown(text));
  for (const size of sizes) {
    for (let phase = 0; phase < Math.min(size, text.length); phase++) {
      const element = document.createElement('div');
      const stream = new MarkdownStream(element);
      for (let at = 0, end = size - phase; at < text.length; at = end, end += size) {
        stream.append(text.slice(at, end));
        stream.render();
      }
      stream.finish();
      if (element.innerHTML !== whole.innerHTML) return [size, phase, element.innerHTML, whole.innerHTML];
    }
  }
  return null;
}

describe('a streamed text', () => {
  it('ends drawn as the whole text is, at every cut', async () => {
    const app = await openApp(harness());
    await app.page.evaluate(`${bundle}\nwindow.streamUnderTest = streamUnderTest;`);
    for (const { name, text, sizes } of CORPUS) {
      const difference = await app.page.evaluate(firstDifference, [text, sizes ?? PIECE_SIZES]);
      if (difference) {
        const [size, phase, streamed, whole] = difference;
        assert.fail(`${name}, pieces of ${size} from ${phase}:\nstreamed ${streamed}\nwhole    ${whole}`);
      }
    }
    await app.expectClean();
    await app.close();
  });
});
