// Sums JUnit XML reports of every runner into one count.
//   node junit-summary.mjs FILES…         prints a table per file, exits 1 if any failed
//   node junit-summary.mjs --line [--min-failed K] FILES…
//       prints only "N passed, N failed, N skipped", with at least K failed
import { existsSync, readFileSync } from "node:fs";
import { basename } from "node:path";

const args = process.argv.slice(2);
const lineOnly = args[0] === "--line";
if (lineOnly) args.shift();
let minFailed = 0;
if (args[0] === "--min-failed") {
  minFailed = Number(args[1]) || 0;
  args.splice(0, 2);
}
const files = args.filter((f) => existsSync(f));

function count(xml) {
  const totals = { passed: 0, failed: 0, skipped: 0 };
  const cases = xml.match(/<testcase\b[^>]*?(?:\/>|>[\s\S]*?<\/testcase>)/g) ?? [];
  for (const testcase of cases) {
    if (/<(failure|error)\b/.test(testcase) || /\bstatus="fail(ed)?"/.test(testcase)) totals.failed++;
    else if (/<skipped\b/.test(testcase) || /\bstatus="(notrun|disabled)"/.test(testcase)) totals.skipped++;
    else totals.passed++;
  }
  return totals;
}

const total = { passed: 0, failed: 0, skipped: 0 };
for (const file of files) {
  const totals = count(readFileSync(file, "utf8"));
  for (const key of Object.keys(total)) total[key] += totals[key];
  if (!lineOnly)
    console.log(
      `  ${basename(file).padEnd(24)} ${totals.passed} passed, ${totals.failed} failed, ${totals.skipped} skipped`,
    );
}
total.failed = Math.max(total.failed, minFailed);
if (lineOnly) console.log(`${total.passed} passed, ${total.failed} failed, ${total.skipped} skipped`);
process.exit(!lineOnly && total.failed > 0 ? 1 : 0);
