/**
 * The block editor of a task's content, on Plate. Its value is the stored block list itself
 * (`type`, `children`, text leaves with marks), already read through `readBlocks`, so it
 * round-trips unchanged. Every change of the value hands the whole list to `onChange`; focus
 * leaving the editor calls `onBlur`. `reload` holds a value from elsewhere that replaces what
 * the editor shows (a new object each time). Read-only shows the same value without editing.
 *
 * Every element is drawn by a component of this file: text is React text, links and images
 * take only allowed addresses (checked again here), and nothing stored becomes an attribute.
 */
import {
  BulletedListPlugin,
  ListItemContentPlugin,
  ListItemPlugin,
  NumberedListPlugin,
} from "@platejs/list-classic/react";
import { useListToolbarButton, useListToolbarButtonState } from "@platejs/list-classic/react";
import {
  BlockquotePlugin,
  BoldPlugin,
  CodePlugin,
  H1Plugin,
  H2Plugin,
  H3Plugin,
  H4Plugin,
  H5Plugin,
  H6Plugin,
  HorizontalRulePlugin,
  ItalicPlugin,
  StrikethroughPlugin,
  UnderlinePlugin,
} from "@platejs/basic-nodes/react";
import { LinkPlugin } from "@platejs/link/react";
import {
  createPlatePlugin,
  Plate,
  PlateContent,
  PlateElement,
  PlateLeaf,
  useEditorReadOnly,
  useEditorRef,
  useEditorSelector,
  usePlateEditor,
  type PlateElementProps,
  type PlateLeafProps,
} from "platejs/react";
import { Bold, Heading1, Heading2, Italic, List, ListOrdered, Quote, Underline } from "lucide-react";
import { useEffect, type FC, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "@/ui/cn";
import { safeContentUrl, type Block } from "./blocks";

type ElementTag =
  "p" | "h1" | "h2" | "h3" | "h4" | "h5" | "h6" | "blockquote" | "ul" | "ol" | "li" | "div" | "pre";

/** A block element drawn as `tag` with the given classes. */
function element(tag: ElementTag, className: string): FC<PlateElementProps> {
  const Drawn = (props: PlateElementProps) => <PlateElement as={tag} className={className} {...props} />;
  Drawn.displayName = `Content_${tag}`;
  return Drawn;
}

function leaf(tag: "strong" | "em" | "u" | "s" | "code", className?: string): FC<PlateLeafProps> {
  const Drawn = (props: PlateLeafProps) => <PlateLeaf as={tag} className={className} {...props} />;
  Drawn.displayName = `Content_${tag}`;
  return Drawn;
}

function LinkElement(props: PlateElementProps) {
  const href = safeContentUrl((props.element as Block).url);
  const readOnly = useEditorReadOnly();
  return (
    <PlateElement
      {...props}
      as="a"
      className="text-brand-600 underline dark:text-brand-100"
      attributes={{
        ...props.attributes,
        ...(href ? { href, target: "_blank", rel: "noopener noreferrer nofollow" } : {}),
        // a click while editing places the caret; reading, it follows the link
        onClick: readOnly ? undefined : (event) => event.preventDefault(),
      }}
    />
  );
}

/** A void block: the stored children stay, only `body` is drawn (and not editable). */
function VoidBlock(props: PlateElementProps & { body: ReactNode }) {
  const { body, ...rest } = props;
  return (
    <PlateElement {...rest} className="my-1">
      <div contentEditable={false} className="select-none">
        {body}
      </div>
      {rest.children}
    </PlateElement>
  );
}

function ImageElement(props: PlateElementProps) {
  const node = props.element as Block;
  const src = safeContentUrl(node.url, true);
  const caption = typeof node.caption === "string" ? node.caption : "";
  return (
    <VoidBlock
      {...props}
      body={
        src ? (
          <img
            src={src}
            alt={caption}
            loading="lazy"
            referrerPolicy="no-referrer"
            className="max-w-full rounded"
          />
        ) : null
      }
    />
  );
}

function LinkPreviewElement(props: PlateElementProps) {
  const node = props.element as Block;
  const href = safeContentUrl(node.url);
  const title = typeof node.title === "string" && node.title ? node.title : (href ?? "");
  return (
    <VoidBlock
      {...props}
      body={
        href ? (
          <a
            href={href}
            target="_blank"
            rel="noopener noreferrer nofollow"
            className="block rounded border border-zinc-200 p-2 text-sm dark:border-zinc-700"
          >
            {title}
          </a>
        ) : null
      }
    />
  );
}

function RuleElement(props: PlateElementProps) {
  return <VoidBlock {...props} body={<hr className="my-2 border-zinc-300 dark:border-zinc-700" />} />;
}

function MentionElement(props: PlateElementProps) {
  const node = props.element as Block;
  return (
    <PlateElement {...props} as="span" className="rounded bg-brand-600/10 px-1">
      <span contentEditable={false}>@{typeof node.value === "string" ? node.value : ""}</span>
      {props.children}
    </PlateElement>
  );
}

const TableElement = (props: PlateElementProps) => (
  <PlateElement {...props} as="table" className="my-1 border-collapse text-sm">
    <tbody>{props.children}</tbody>
  </PlateElement>
);
const cell = "border border-zinc-300 px-2 py-1 align-top dark:border-zinc-700";

/** Blocks Plate has no plugin for here: drawn by this file, edited as plain containers. */
const plain = (key: string, component: FC<PlateElementProps>, node: Record<string, boolean> = {}) =>
  createPlatePlugin({ key, node: { isElement: true, component, ...node } });

const plugins = [
  BlockquotePlugin,
  H1Plugin,
  H2Plugin,
  H3Plugin,
  H4Plugin,
  H5Plugin,
  H6Plugin,
  HorizontalRulePlugin,
  BoldPlugin,
  ItalicPlugin,
  UnderlinePlugin,
  StrikethroughPlugin,
  CodePlugin,
  BulletedListPlugin,
  NumberedListPlugin,
  ListItemPlugin,
  ListItemContentPlugin,
  LinkPlugin.configure({
    options: {
      allowedSchemes: ["http", "https", "mailto"],
      isUrl: (text: string) => safeContentUrl(text) !== null,
      getUrlHref: (url: string) => safeContentUrl(url) ?? undefined,
    },
  }),
  plain("img", ImageElement, { isVoid: true }),
  plain("link-preview", LinkPreviewElement, { isVoid: true }),
  plain("media_embed", LinkPreviewElement, { isVoid: true }),
  plain("mention", MentionElement, { isInline: true, isVoid: true }),
  plain("table", TableElement),
  plain("tr", element("div", "table-row")),
  plain("td", element("div", `table-cell ${cell}`)),
  plain("th", element("div", `table-cell font-semibold ${cell}`)),
  plain("code_block", element("pre", "overflow-x-auto rounded bg-zinc-100 p-2 text-sm dark:bg-zinc-800")),
  plain("code_line", element("div", "")),
  plain("toggle", element("div", "")),
  plain("callout", element("div", "rounded bg-zinc-100 p-2 dark:bg-zinc-800")),
  plain("column", element("div", "")),
];

const components = {
  p: element("p", "text-sm leading-6"),
  h1: element("h1", "mt-2 text-2xl font-bold"),
  h2: element("h2", "mt-2 text-xl font-bold"),
  h3: element("h3", "mt-1 text-lg font-semibold"),
  h4: element("h4", "text-base font-semibold"),
  h5: element("h5", "text-sm font-semibold"),
  h6: element("h6", "text-sm font-semibold uppercase"),
  blockquote: element("blockquote", "border-l-4 border-zinc-300 pl-3 text-sm italic dark:border-zinc-600"),
  ul: element("ul", "list-disc pl-6 text-sm"),
  ol: element("ol", "list-decimal pl-6 text-sm"),
  li: element("li", ""),
  lic: element("div", ""),
  hr: RuleElement,
  a: LinkElement,
  bold: leaf("strong"),
  italic: leaf("em"),
  underline: leaf("u"),
  strikethrough: leaf("s"),
  code: leaf("code", "rounded bg-zinc-100 px-1 dark:bg-zinc-800"),
};

const toolButton =
  "rounded p-1 text-zinc-600 hover:bg-zinc-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-brand-500 aria-pressed:bg-zinc-200 aria-pressed:text-zinc-900 dark:text-zinc-300 dark:hover:bg-zinc-800 dark:aria-pressed:bg-zinc-700 dark:aria-pressed:text-white";

function ToolButton(props: { label: string; pressed: boolean; onPress: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={props.label}
      title={props.label}
      aria-pressed={props.pressed}
      className={toolButton}
      // keep the selection in the editor while the button is pressed
      onMouseDown={(event) => event.preventDefault()}
      onClick={props.onPress}
    >
      {props.children}
    </button>
  );
}

function MarkButton({
  mark,
  label,
  icon,
}: {
  mark: "bold" | "italic" | "underline";
  label: string;
  icon: ReactNode;
}) {
  const editor = useEditorRef();
  const pressed = useEditorSelector((current) => current.api.hasMark(mark), [mark]);
  return (
    <ToolButton label={label} pressed={pressed} onPress={() => editor.tf.toggleMark(mark)}>
      {icon}
    </ToolButton>
  );
}

function BlockButton({ type, label, icon }: { type: string; label: string; icon: ReactNode }) {
  const editor = useEditorRef();
  const pressed = useEditorSelector((current) => current.api.some({ match: { type } }), [type]);
  return (
    <ToolButton label={label} pressed={pressed} onPress={() => editor.tf.toggleBlock(type)}>
      {icon}
    </ToolButton>
  );
}

function ListButton({ type, label, icon }: { type: "ul" | "ol"; label: string; icon: ReactNode }) {
  const { props } = useListToolbarButton(useListToolbarButtonState({ nodeType: type }));
  return (
    <ToolButton label={label} pressed={props.pressed} onPress={props.onClick}>
      {icon}
    </ToolButton>
  );
}

function Toolbar() {
  const { t } = useTranslation();
  return (
    <div
      role="toolbar"
      aria-label={t("content_toolbar")}
      className="flex flex-wrap items-center gap-0.5 border-b border-zinc-200 pb-1 dark:border-zinc-700"
    >
      <MarkButton mark="bold" label={t("content_mark_bold")} icon={<Bold size={15} aria-hidden="true" />} />
      <MarkButton
        mark="italic"
        label={t("content_mark_italic")}
        icon={<Italic size={15} aria-hidden="true" />}
      />
      <MarkButton
        mark="underline"
        label={t("content_mark_underline")}
        icon={<Underline size={15} aria-hidden="true" />}
      />
      <BlockButton type="h1" label={t("content_kind_h1")} icon={<Heading1 size={15} aria-hidden="true" />} />
      <BlockButton type="h2" label={t("content_kind_h2")} icon={<Heading2 size={15} aria-hidden="true" />} />
      <BlockButton
        type="blockquote"
        label={t("content_kind_blockquote")}
        icon={<Quote size={15} aria-hidden="true" />}
      />
      <ListButton type="ul" label={t("content_kind_ul")} icon={<List size={15} aria-hidden="true" />} />
      <ListButton
        type="ol"
        label={t("content_kind_ol")}
        icon={<ListOrdered size={15} aria-hidden="true" />}
      />
    </div>
  );
}

export interface ContentEditorProps {
  value: Block[];
  /** A value from elsewhere that replaces the shown one; each new object reloads once. */
  reload: Block[] | null;
  readOnly: boolean;
  onChange: (blocks: Block[]) => void;
  onBlur: () => void;
}

export default function ContentEditor({ value, reload, readOnly, onChange, onBlur }: ContentEditorProps) {
  const { t } = useTranslation();
  const editor = usePlateEditor({
    plugins,
    components,
    value,
    readOnly,
    // the stored list is the value as it stands: no ids are added to its nodes
    nodeId: false,
    // long contents re-render by chunks of blocks, the unchanged chunks skipped
    chunking: { chunkSize: 40 },
  });
  useEffect(() => {
    if (reload) editor.tf.setValue(reload);
  }, [editor, reload]);

  return (
    <Plate
      editor={editor}
      readOnly={readOnly}
      onValueChange={({ value: next }) => {
        if (!readOnly) onChange(next);
      }}
    >
      <div
        className="flex flex-col gap-1"
        data-testid={readOnly ? "task-content-view" : "task-content-editor"}
        onBlur={(event) => {
          if (!event.currentTarget.contains(event.relatedTarget)) onBlur();
        }}
      >
        {!readOnly && <Toolbar />}
        <PlateContent
          aria-label={t("content_label")}
          placeholder={readOnly ? undefined : t("content_placeholder")}
          className={cn(
            "min-h-16 break-words rounded px-1 py-1 text-zinc-900 outline-none focus-visible:ring-1 focus-visible:ring-brand-500 dark:text-zinc-100",
            "[&_[data-slate-placeholder]]:!opacity-100 [&_[data-slate-placeholder]]:text-zinc-400",
          )}
        />
      </div>
    </Plate>
  );
}
