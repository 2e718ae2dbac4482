// Builds the page into plain files that the program compiles in; names carry
// no hashes, since the program ships them all together. The editor's
// languages are chunks of their own, named by their package.
const LANGUAGE_PACKAGE = /node_modules\/@(codemirror\/lang-|lezer\/(?!common|lr|highlight)|codemirror\/legacy-modes\/mode\/)([^/.]+)/;
import { defineConfig } from 'vite';

export default defineConfig({
  base: '/',
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    // The page is embedded, never downloaded: one large editor chunk costs nothing.
    chunkSizeWarningLimit: 2000,
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name].js',
        chunkFileNames: 'assets/[name].js',
        assetFileNames: 'assets/[name][extname]',
        manualChunks(id) {
          const match = LANGUAGE_PACKAGE.exec(id);
          // What the languages share with the page stays with the page, so
          // that no language chunk is loaded at start.
          if (!match) return id.includes('/node_modules/') ? 'vendor' : undefined;
          return match[1].startsWith('lezer') ? `grammar-${match[2]}` : `lang-${match[2]}`;
        },
      },
    },
  },
});
