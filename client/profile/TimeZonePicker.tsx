import { Popover } from "radix-ui";
import { useId, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { cn } from "../ui/cn";
import { inputClass } from "../ui/Field";
import { allZones, filterZones } from "./timeZones";

/** A button showing the chosen zone; it opens a searchable list of every zone. */
export function TimeZonePicker({
  value,
  onChange,
  labelledBy,
  describedBy,
}: {
  value: string;
  onChange: (zone: string) => void;
  labelledBy: string;
  describedBy?: string;
}) {
  const { t } = useTranslation();
  const id = useId();
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const zones = allZones();
  const chosen = zones.find((zone) => zone.id === value);
  const shown = useMemo(() => filterZones(zones, query), [zones, query]);
  const [active, setActive] = useState(0);
  const pick = (zone: string) => {
    onChange(zone);
    setOpen(false);
    setQuery("");
  };

  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button
          type="button"
          aria-labelledby={`${labelledBy} ${id}-value`}
          aria-describedby={describedBy}
          className={cn(inputClass, "flex items-center justify-between gap-2 text-left")}
        >
          <span id={`${id}-value`}>
            {chosen ? `${chosen.label} (${chosen.offset})` : value || t("select_time_zone")}
          </span>
          <span aria-hidden="true">▾</span>
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          align="start"
          sideOffset={6}
          className="z-50 flex w-80 flex-col gap-2 rounded-lg border border-zinc-200 bg-white p-2 text-sm text-zinc-900 shadow-lg dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100"
        >
          <input
            autoFocus
            role="combobox"
            aria-expanded="true"
            aria-controls={`${id}-list`}
            aria-activedescendant={shown[active] ? `${id}-${active}` : undefined}
            aria-label={t("search_time_zone")}
            placeholder={t("search_time_zone")}
            value={query}
            onChange={(event) => {
              setQuery(event.target.value);
              setActive(0);
            }}
            onKeyDown={(event) => {
              if (event.key === "ArrowDown") setActive((index) => Math.min(index + 1, shown.length - 1));
              else if (event.key === "ArrowUp") setActive((index) => Math.max(index - 1, 0));
              else if (event.key === "Enter") {
                const zone = shown[active];
                if (zone) pick(zone.id);
              } else return;
              event.preventDefault();
            }}
            className={inputClass}
          />
          <ul
            id={`${id}-list`}
            role="listbox"
            aria-label={t("time_zone_label")}
            className="max-h-72 overflow-y-auto"
          >
            {shown.length === 0 ? (
              <li className="px-2 py-3 text-zinc-500">{t("no_time_zone_found")}</li>
            ) : (
              shown.map((zone, index) => (
                <li
                  key={zone.id}
                  id={`${id}-${index}`}
                  role="option"
                  aria-selected={zone.id === value}
                  ref={index === active ? (node) => node?.scrollIntoView({ block: "nearest" }) : undefined}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => pick(zone.id)}
                  className={cn(
                    "flex cursor-pointer items-center justify-between gap-2 rounded px-2 py-1.5",
                    index === active && "bg-zinc-100 dark:bg-zinc-800",
                    zone.id === value && "font-medium text-brand-700 dark:text-brand-100",
                  )}
                >
                  <span className="min-w-0 truncate">
                    {zone.label}
                    {zone.region ? <span className="ml-1 text-xs text-zinc-500">{zone.region}</span> : null}
                  </span>
                  <span className="shrink-0 text-xs text-zinc-500 tabular-nums">{zone.offset}</span>
                </li>
              ))
            )}
          </ul>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
