// Measures the board's cache work in Node through Vite's module loader: patching one card
// with 200 cached board entries when the card sits in 2 of them (the card index narrows the
// walk) against 2 cached entries, and applying one remote `card.moved` to a 2 000-card
// board. Prints figures; never fails the build.
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { pathToFileURL } from "node:url";

const repo = resolve(import.meta.dirname, "../..");
const client = join(repo, "client");
const { createServer } = await import(
  pathToFileURL(createRequire(join(client, "package.json")).resolve("vite"))
    .href
);
globalThis.window ??= new EventTarget();

const vite = await createServer({
  root: client,
  logLevel: "error",
  server: { middlewareMode: true, hmr: false },
  appType: "custom",
  optimizeDeps: { noDiscovery: true, include: [] },
});
const { QueryClient } = await vite.ssrLoadModule("@tanstack/react-query");
const { patchCardEverywhere } = await vite.ssrLoadModule(
  "/core/query/board.ts",
);
const { boardEventHandlers } = await vite.ssrLoadModule(
  "/workspaces/events/boardEvents.ts",
);
const { workspaceKeys } = await vite.ssrLoadModule("/workspaces/api/keys.ts");

const item = (id, column) => ({
  card_id: id,
  card_pivot_id: id + 100000,
  pipeline_id: column,
  card: {
    id,
    uuid: `u-${id}`,
    title: `Card ${id}`,
    updated_at: "2026-03-01 10:00:00",
    comments_count: 0,
  },
});

/** `entries` cached boards of 8 columns × `perColumn` cards; the wanted card (id 1) only in the first `holding`. */
function cacheWith(entries, holding, perColumn = 20) {
  const client = new QueryClient();
  let next = 10;
  for (let e = 0; e < entries; e++) {
    const pipelines = Array.from({ length: 8 }, (_, c) => ({
      id: c + 1,
      cards: {
        data: Array.from({ length: perColumn }, (_, i) =>
          e < holding && c === 0 && i === 0 ? item(1, 1) : item(next++, c + 1),
        ),
        total: perColumn,
      },
    }));
    client.setQueryData(
      workspaceKeys.environmentBoard({ environmentId: 7, search: `s${e}` }),
      { pipelines },
    );
  }
  return client;
}

function median(samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function timePatch(entries, runs = 200) {
  const client = cacheWith(entries, 2);
  patchCardEverywhere(client, { id: 1 }, (card) => ({
    ...card,
    title: "warm",
  }));
  const samples = [];
  for (let r = 0; r < runs; r++) {
    const start = performance.now();
    patchCardEverywhere(client, { id: 1 }, (card) => ({
      ...card,
      title: `T${r}`,
    }));
    samples.push(performance.now() - start);
  }
  return median(samples);
}

function timeRemoteMove(runs = 100) {
  // one board of 8 columns × 250 cards (2 000 cards)
  const client = cacheWith(1, 1, 250);
  const on = boardEventHandlers({ client, user: { id: 1 }, isMember: false });
  const samples = [];
  let from = 1;
  for (let r = 0; r < runs; r++) {
    const to = (from % 8) + 1;
    const start = performance.now();
    on["card.moved"]({
      environment_id: 7,
      card_id: 1,
      from: { pipeline_id: from },
      to: { pipeline_id: to, position: 3 },
      card: { id: 1 },
    });
    samples.push(performance.now() - start);
    from = to;
  }
  return median(samples);
}

const two = timePatch(2);
const many = timePatch(200);
const move = timeRemoteMove();
console.log("board cache (median of runs)");
console.log(
  `  patchCardEverywhere, card in 2 of 2 entries:    ${two.toFixed(3)} ms`,
);
console.log(
  `  patchCardEverywhere, card in 2 of 200 entries:  ${many.toFixed(3)} ms  (${(many / two).toFixed(2)}× the 2-entry cost)`,
);
console.log(
  `  remote card.moved on a 2 000-card board:        ${move.toFixed(3)} ms  (target < 16 ms)`,
);
await vite.close();
