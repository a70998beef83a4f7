// @vitest-environment node
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative, resolve } from "node:path";
import ts from "typescript";
import { describe, expect, it } from "vitest";

/**
 * Every text a user reads comes from the translation tables. This walks the components
 * and finds the literal texts that would bypass them: JSX text, string values of the
 * props a person reads or hears (aria-label, title, placeholder, alt, label) and the
 * texts handed straight to a toast.
 */
const root = resolve(import.meta.dirname, "..");
const FOLDERS = [
  "core",
  "workspaces",
  "realtime",
  "ui",
  "admin",
  "profile",
  "home",
  "chat",
  "onboarding",
  "manage",
];
const READ_PROPS = new Set(["aria-label", "title", "placeholder", "alt", "label", "aria-description"]);
const TOAST_CALLS = new Set(["error", "success", "info", "warning", "message", "loading"]);

/**
 * Texts that stay as they are, each for a reason:
 * - the admin console is a staff tool whose screens are fixed Portuguese texts;
 * - the quick creation sheet's default columns are fixed texts the server stores as names;
 * - brand and product names, and key caps, read the same in every language.
 */
const ALLOWED: { file: RegExp; text: RegExp; why: string }[] = [
  { file: /^admin\//, text: /./, why: "the admin console's texts are fixed Portuguese" },
  {
    file: /^workspaces\/registration\//,
    text: /^(Pendente|Em andamento|Entregue)$/,
    why: "default column names stored as data",
  },
  {
    file: /./,
    text: /^(Kvor|KVOR|K|WhatsApp|Google|GitHub|Kvor Connect)$/,
    why: "the brand, its monogram and product names",
  },
  { file: /./, text: /^(Ctrl|Shift|Alt|Esc|Enter)$/, why: "key caps are printed on the keyboard" },
];

/** A text a person would read: it holds a letter. */
const readable = (text: string) => /\p{L}/u.test(text);

function sourceFiles(folder: string): string[] {
  const found: string[] = [];
  for (const name of readdirSync(folder)) {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) found.push(...sourceFiles(path));
    else if (/\.tsx?$/.test(name) && !/\.(test|e2e|d)\.tsx?$/.test(name)) found.push(path);
  }
  return found;
}

interface Finding {
  file: string;
  line: number;
  text: string;
}

function literalText(node: ts.Node | undefined): string | null {
  if (!node) return null;
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) return node.text;
  if (ts.isJsxExpression(node)) return literalText(node.expression);
  if (ts.isParenthesizedExpression(node)) return literalText(node.expression);
  return null;
}

/** The literal texts an expression can evaluate to (through conditionals and fallbacks). */
function literalTexts(node: ts.Node | undefined): string[] {
  if (!node) return [];
  const direct = literalText(node);
  if (direct !== null) return [direct];
  if (ts.isConditionalExpression(node))
    return [...literalTexts(node.whenTrue), ...literalTexts(node.whenFalse)];
  if (
    ts.isBinaryExpression(node) &&
    [ts.SyntaxKind.QuestionQuestionToken, ts.SyntaxKind.BarBarToken].includes(node.operatorToken.kind)
  )
    return [...literalTexts(node.left), ...literalTexts(node.right)];
  return [];
}

function scan(path: string): Finding[] {
  return scanSource(relative(root, path), readFileSync(path, "utf8"));
}

function scanSource(file: string, text: string): Finding[] {
  const kind = file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS;
  const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true, kind);
  const findings: Finding[] = [];
  const add = (node: ts.Node, text: string) => {
    const clean = text.replace(/\s+/g, " ").trim();
    if (!readable(clean)) return;
    if (ALLOWED.some((allowed) => allowed.file.test(file) && allowed.text.test(clean))) return;
    findings.push({
      file,
      line: source.getLineAndCharacterOfPosition(node.getStart()).line + 1,
      text: clean,
    });
  };
  const visit = (node: ts.Node) => {
    if (ts.isJsxText(node)) add(node, node.text);
    else if (ts.isJsxAttribute(node) && READ_PROPS.has(node.name.getText(source))) {
      const initializer = node.initializer;
      const texts =
        initializer && ts.isJsxExpression(initializer) ? literalTexts(initializer.expression) : [];
      const text = literalText(initializer);
      for (const found of text !== null ? [text] : texts) add(node, found);
    } else if (
      ts.isCallExpression(node) &&
      ts.isPropertyAccessExpression(node.expression) &&
      node.expression.expression.getText(source) === "toast" &&
      TOAST_CALLS.has(node.expression.name.text)
    ) {
      for (const text of literalTexts(node.arguments[0])) add(node, text);
    } else if (ts.isJsxExpression(node) && (ts.isJsxElement(node.parent) || ts.isJsxFragment(node.parent))) {
      for (const text of literalTexts(node.expression)) add(node, text);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return findings;
}

describe("user-facing texts come from the translation tables", () => {
  it("no component shows a literal text", { timeout: 60_000 }, () => {
    const findings = FOLDERS.flatMap((folder) => sourceFiles(join(root, folder))).flatMap(scan);
    expect(findings.map((f) => `${f.file}:${f.line} ${JSON.stringify(f.text)}`)).toEqual([]);
  });

  it("the scan finds each kind of literal it looks for, and passes translated and symbolic text", () => {
    const text = [
      'export const A = () => <p title="Abrir">Olá <b>{"mundo"}</b></p>;',
      'export const B = () => <input placeholder="Buscar..." aria-label={`Busca`} />;',
      'toast.error("Sessão expirada");',
      'export const C = () => <i aria-hidden title={t("ok")}>{"→"} 12 {t("x")}</i>;',
      "export const D = () => <span>Kvor</span>;",
      'export const E = () => <p aria-label={busy ? "Salvando" : t("x")}>{name ?? "Sem nome"}</p>;',
    ].join("\n");
    expect(scanSource("core/probe.tsx", text).map((f) => f.text)).toEqual([
      "Abrir",
      "Olá",
      "mundo",
      "Buscar...",
      "Busca",
      "Sessão expirada",
      "Salvando",
      "Sem nome",
    ]);
  });
});
