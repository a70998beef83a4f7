import { useQueryClient } from "@tanstack/react-query";
import { ChevronsLeft, ChevronsRight, EllipsisVertical, Search } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Link, useNavigate, useSearchParams } from "react-router";
import { useAuth } from "@/core/auth/AuthProvider";
import { createDefaultEnterprise, enterpriseHomePath, switchEnterprise } from "@/core/context/enterpriseActions";
import { useEnterpriseContext } from "@/core/context/EnterpriseProvider";
import { asEnterprise } from "@/core/context/model";
import { isStaffRole } from "@/core/shared/roles";
import { Button } from "@/ui/Button";
import { cn } from "@/ui/cn";
import { Dialog } from "@/ui/Dialog";
import { EnterpriseAvatar, Skeleton } from "@/ui/Feedback";
import { inputClass } from "@/ui/Field";
import { Menu } from "@/ui/Overlays";
import { toast } from "@/ui/toast";
import {
  acceptInvite,
  EMPTY_TERMS,
  rejectInvite,
  type JoinInvite,
  type SearchTerms,
  type Workspace,
} from "./api";
import {
  canOfferCreate,
  FILTERS,
  filterCounts,
  filterOfTab,
  gather,
  pathOfFilter,
  sectionsOf,
  type Filter,
  type Section,
} from "./overview";
import { invalidateWorkspaceLists, useDebounced, useOverview } from "./queries";

const SEARCH_DELAY_MS = 400;

/** The side list of filters with their counts; the restore screen highlights "deleted". */
export function FilterSidebar({ current, counts }: { current: Filter; counts: Record<Filter, number> }) {
  const { t } = useTranslation();
  const [collapsed, setCollapsed] = useState(false);
  return (
    <nav
      aria-label={t("workspaces")}
      className={cn(
        "flex shrink-0 flex-col gap-1 border-r border-zinc-200 bg-white p-2 dark:border-zinc-800 dark:bg-zinc-900",
        collapsed ? "w-[52px]" : "w-[272px]",
      )}
    >
      <button
        type="button"
        onClick={() => setCollapsed((value) => !value)}
        aria-label={collapsed ? t("manage.expand_sidebar") : t("manage.collapse_sidebar")}
        aria-expanded={!collapsed}
        className="mb-1 flex h-8 w-8 items-center justify-center self-end rounded-md text-zinc-600 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:text-zinc-300 dark:hover:bg-zinc-800"
      >
        {collapsed ? <ChevronsRight size={16} aria-hidden="true" /> : <ChevronsLeft size={16} aria-hidden="true" />}
      </button>
      {FILTERS.map((filter) => {
        const active = filter === current;
        const label = t(`manage.filter.${filter}`);
        return (
          <Link
            key={filter}
            to={pathOfFilter(filter)}
            aria-current={active ? "page" : undefined}
            aria-label={collapsed ? `${label} (${counts[filter]})` : undefined}
            title={collapsed ? label : undefined}
            className={cn(
              "flex items-center gap-2 rounded-md px-2 py-1.5 text-sm focus-visible:outline-2 focus-visible:outline-brand-500",
              active
                ? "bg-brand-50 font-semibold text-brand-700 dark:bg-zinc-800 dark:text-brand-100"
                : "text-zinc-700 hover:bg-zinc-100 dark:text-zinc-300 dark:hover:bg-zinc-800",
            )}
          >
            {collapsed ? (
              <span aria-hidden="true" className="w-full text-center text-xs">
                {label.slice(0, 1)}
              </span>
            ) : (
              <>
                <span className="flex-1 truncate">{label}</span>
                <span
                  data-testid={`count-${filter}`}
                  className={cn(
                    "rounded-full px-2 text-xs tabular-nums",
                    filter === "invites" && counts.invites > 0
                      ? "bg-red-600 text-white"
                      : "bg-zinc-100 text-zinc-700 dark:bg-zinc-800 dark:text-zinc-300",
                  )}
                >
                  {counts[filter]}
                </span>
              </>
            )}
          </Link>
        );
      })}
    </nav>
  );
}

function SectionBlock({
  id,
  title,
  search,
  onSearch,
  children,
}: {
  id: Section;
  title: string;
  search: string;
  onSearch: (value: string) => void;
  children: ReactNode;
}) {
  const { t } = useTranslation();
  return (
    <section aria-labelledby={`section-${id}`} className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h2 id={`section-${id}`} className="text-lg font-semibold">
          {title}
        </h2>
        <label className="relative w-full max-w-64">
          <span className="sr-only">{t("manage.search_in", { section: title })}</span>
          <Search
            size={14}
            aria-hidden="true"
            className="pointer-events-none absolute left-2.5 top-1/2 -translate-y-1/2 text-zinc-400"
          />
          <input
            type="search"
            value={search}
            maxLength={100}
            onChange={(event) => onSearch(event.target.value)}
            placeholder={t("search_text")}
            className={cn(inputClass, "py-1.5 pl-8 text-sm")}
          />
        </label>
      </div>
      {children}
    </section>
  );
}

function Card({ children }: { children: ReactNode }) {
  return (
    <li className="flex items-center gap-3 rounded-lg border border-zinc-200 bg-white p-3 dark:border-zinc-800 dark:bg-zinc-900">
      {children}
    </li>
  );
}

function Empty({ children }: { children: ReactNode }) {
  return <p className="text-sm text-zinc-500 dark:text-zinc-400">{children}</p>;
}

/** The list of the user's workspaces: in creation, active, invitations and deleted ones. */
export function ManageScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const client = useQueryClient();
  const { user } = useAuth();
  const context = useEnterpriseContext();
  const [params] = useSearchParams();
  const filter = filterOfTab(params.get("tab"));
  const [typed, setTyped] = useState<SearchTerms>(EMPTY_TERMS);
  const terms = useDebounced(typed, SEARCH_DELAY_MS);
  const overview = useOverview(terms);
  const pages = overview.data?.pages ?? [];
  const counts = filterCounts(pages[0]);
  const [busy, setBusy] = useState<string | null>(null);
  const [rejecting, setRejecting] = useState<JoinInvite | null>(null);

  const setTerm = (key: keyof SearchTerms) => (value: string) => setTyped((old) => ({ ...old, [key]: value }));

  const openEnterprise = async (workspace: Workspace, path: string) => {
    const target = asEnterprise(workspace);
    if (!target || busy) return;
    setBusy(workspace.uuid);
    try {
      const switched = await switchEnterprise(target, { ...context, navigate: (to) => void navigate(path || to) });
      if (!switched) void navigate(path || enterpriseHomePath(target));
    } catch {
      toast.error(t("switch_enterprise_failed"));
    } finally {
      setBusy(null);
    }
  };

  const create = async () => {
    if (!user || busy) return;
    setBusy("create");
    try {
      const created = await createDefaultEnterprise(user.id);
      await invalidateWorkspaceLists(client);
      setBusy(null);
      await openEnterprise(created, enterpriseHomePath(created));
    } catch {
      toast.error(t("something_went_wrong"));
    } finally {
      setBusy(null);
    }
  };

  const answerInvite = async (invite: JoinInvite, accept: boolean) => {
    if (busy) return;
    setBusy(invite.uuid);
    try {
      await (accept ? acceptInvite(invite.uuid) : rejectInvite(invite.uuid));
      toast.success(t(accept ? "invite_accepted_success" : "join_invite_rejected"));
      await invalidateWorkspaceLists(client);
    } catch {
      toast.error(t(accept ? "invite_accept_error" : "join_invite_reject_error"));
    } finally {
      setBusy(null);
      setRejecting(null);
    }
  };

  const pending = gather(pages, (page) => page.enterprises_pending);
  const active = gather(pages, (page) => page.enterprises);
  const invites = gather(pages, (page) => page.pending_invites);
  const deleted = gather(pages, (page) => page.enterprises_to_restore);
  const pendingTotal = pages[0]?.enterprises_pending.total ?? 0;

  const sections: Record<Section, ReactNode> = {
    pending:
      pending.length > 0 || terms.pending ? (
        <SectionBlock
          key="pending"
          id="pending"
          title={t("manage.section.pending")}
          search={typed.pending}
          onSearch={setTerm("pending")}
        >
          {pending.length === 0 ? (
            <Empty>{t("manage.nothing_found")}</Empty>
          ) : (
            <ul className="flex flex-col gap-2">
              {pending.map((workspace) => (
                <Card key={workspace.uuid}>
                  <EnterpriseAvatar enterprise={workspace} size={36} />
                  <div className="min-w-0 flex-1">
                    <p className="truncate font-medium">{workspace.name}</p>
                    <p className="text-xs text-zinc-500 dark:text-zinc-400">{t("manage.in_creation")}</p>
                  </div>
                  <Button
                    size="sm"
                    busy={busy === workspace.uuid}
                    disabled={busy !== null}
                    onClick={() => void openEnterprise(workspace, "/onboarding")}
                  >
                    {t("manage.continue")}
                  </Button>
                </Card>
              ))}
            </ul>
          )}
        </SectionBlock>
      ) : null,
    active: (
      <SectionBlock
        key="active"
        id="active"
        title={t("manage.section.active")}
        search={typed.active}
        onSearch={setTerm("active")}
      >
        {active.length === 0 ? (
          <Empty>{terms.active ? t("manage.nothing_found") : t("manage.no_active")}</Empty>
        ) : (
          <ul className="flex flex-col gap-2">
            {active.map((workspace) => (
              <Card key={workspace.uuid}>
                <EnterpriseAvatar enterprise={workspace} size={36} />
                <div className="min-w-0 flex-1">
                  <p className="truncate font-medium">{workspace.name}</p>
                  <p className="text-xs text-zinc-500 dark:text-zinc-400">
                    {workspace.plan?.name || t("default_plan")}
                  </p>
                </div>
                {isStaffRole(workspace.role) ? (
                  <Menu
                    label={t("manage.manage_menu", { name: workspace.name })}
                    trigger={
                      <button
                        type="button"
                        aria-label={t("manage.manage_menu", { name: workspace.name })}
                        className="flex h-8 w-8 items-center justify-center rounded-md text-zinc-600 hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:text-zinc-300 dark:hover:bg-zinc-800"
                      >
                        <EllipsisVertical size={16} aria-hidden="true" />
                      </button>
                    }
                    items={[
                      {
                        label: t("manage_team"),
                        onSelect: () =>
                          void openEnterprise(workspace, `${enterpriseHomePath(workspace)}/settings/members`),
                      },
                      {
                        label: t("update_plans"),
                        onSelect: () =>
                          void openEnterprise(
                            workspace,
                            `${enterpriseHomePath(workspace)}/settings/transactions?subTab=billing`,
                          ),
                      },
                    ]}
                  />
                ) : null}
                <Button
                  size="sm"
                  variant="secondary"
                  busy={busy === workspace.uuid}
                  disabled={busy !== null}
                  aria-label={t("manage.access_named", { name: workspace.name })}
                  onClick={() => void openEnterprise(workspace, "")}
                >
                  {t("manage.access")}
                </Button>
              </Card>
            ))}
          </ul>
        )}
        {canOfferCreate(true, pendingTotal, terms.active) ? (
          <Button
            variant="secondary"
            className="self-start"
            busy={busy === "create"}
            disabled={busy !== null}
            onClick={() => void create()}
          >
            {t("create_new_workspace")}
          </Button>
        ) : null}
      </SectionBlock>
    ),
    invites: (
      <SectionBlock
        key="invites"
        id="invites"
        title={t("manage.section.invites")}
        search={typed.invites}
        onSearch={setTerm("invites")}
      >
        {invites.length === 0 ? (
          <Empty>{terms.invites ? t("manage.nothing_found") : t("manage.no_invites")}</Empty>
        ) : (
          <ul className="flex flex-col gap-2">
            {invites.map((invite) => (
              <Card key={invite.uuid}>
                <EnterpriseAvatar enterprise={invite.enterprise} size={36} />
                <div className="min-w-0 flex-1">
                  <p className="truncate font-medium">{invite.enterprise.name}</p>
                  <p className="text-xs text-zinc-500 dark:text-zinc-400">
                    {invite.invited_by?.name
                      ? t("manage.invited_by", { name: invite.invited_by.name })
                      : t("manage.invitation")}
                    {invite.role ? ` · ${t(`onboarding.role.${invite.role}`, { defaultValue: invite.role })}` : ""}
                  </p>
                </div>
                <Button
                  size="sm"
                  variant="ghost"
                  disabled={busy !== null}
                  aria-label={t("manage.reject_named", { name: invite.enterprise.name })}
                  onClick={() => setRejecting(invite)}
                >
                  {t("manage.reject")}
                </Button>
                <Button
                  size="sm"
                  busy={busy === invite.uuid}
                  disabled={busy !== null}
                  aria-label={t("manage.accept_named", { name: invite.enterprise.name })}
                  onClick={() => void answerInvite(invite, true)}
                >
                  {t("manage.accept")}
                </Button>
              </Card>
            ))}
          </ul>
        )}
      </SectionBlock>
    ),
    deleted: (
      <SectionBlock
        key="deleted"
        id="deleted"
        title={t("manage.section.deleted")}
        search={typed.restore}
        onSearch={setTerm("restore")}
      >
        {deleted.length === 0 ? (
          <Empty>{terms.restore ? t("manage.nothing_found") : t("manage.no_deleted")}</Empty>
        ) : (
          <ul className="flex flex-col gap-2">
            {deleted.map((workspace) => (
              <Card key={workspace.uuid}>
                <EnterpriseAvatar enterprise={workspace} size={36} />
                <div className="min-w-0 flex-1">
                  <p className="truncate font-medium">{workspace.name}</p>
                  <p className="text-xs text-zinc-500 dark:text-zinc-400">{t("manage.deleted_hint")}</p>
                </div>
                <Button size="sm" variant="secondary" asChild>
                  <Link
                    to={`/manage-enterprises/recover/${encodeURIComponent(workspace.uuid)}`}
                    aria-label={t("manage.restore_named", { name: workspace.name })}
                  >
                    {t("manage.restore")}
                  </Link>
                </Button>
              </Card>
            ))}
          </ul>
        )}
      </SectionBlock>
    ),
  };

  return (
    <div className="flex min-h-0 flex-1">
      <FilterSidebar current={filter} counts={counts} />
      <div className="mx-auto flex w-full max-w-4xl flex-1 flex-col gap-8 p-6">
        <h1 className="text-2xl font-semibold">{t(`manage.filter.${filter}`)}</h1>
        {overview.isPending ? (
          <div role="status" aria-label={t("loading_text")} className="flex flex-col gap-2">
            <Skeleton className="h-14" />
            <Skeleton className="h-14" />
            <Skeleton className="h-14" />
          </div>
        ) : overview.isError ? (
          <div role="alert" className="flex flex-col items-start gap-2">
            <p>{t("something_went_wrong")}</p>
            <Button variant="secondary" onClick={() => void overview.refetch()}>
              {t("try_again")}
            </Button>
          </div>
        ) : (
          sectionsOf(filter).map((section) => sections[section])
        )}
        {overview.hasNextPage ? (
          <Button
            variant="secondary"
            className="self-center"
            busy={overview.isFetchingNextPage}
            onClick={() => void overview.fetchNextPage()}
          >
            {t("manage.load_more")}
          </Button>
        ) : null}
      </div>
      <Dialog
        open={rejecting !== null}
        onOpenChange={(open) => {
          if (!open && busy === null) setRejecting(null);
        }}
        title={t("manage.reject_title")}
        description={t("manage.reject_text", { name: rejecting?.enterprise.name ?? "" })}
        closeLabel={t("close_text")}
      >
        <div className="flex justify-end gap-2">
          <Button variant="secondary" disabled={busy !== null} onClick={() => setRejecting(null)}>
            {t("cancel_text")}
          </Button>
          <Button
            variant="danger"
            busy={rejecting !== null && busy === rejecting.uuid}
            onClick={() => rejecting && void answerInvite(rejecting, false)}
          >
            {t("manage.reject")}
          </Button>
        </div>
      </Dialog>
    </div>
  );
}
