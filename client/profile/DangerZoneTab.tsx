import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Building2 } from "lucide-react";
import { Collapsible } from "radix-ui";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { useAuth } from "../core/auth/AuthProvider";
import { Button } from "../ui/Button";
import { Dialog } from "../ui/Dialog";
import { Spinner } from "../ui/Feedback";
import { TextField } from "../ui/Field";
import {
  deletionConfirmed,
  pictureOf,
  type Pictured,
  photoAddress,
  searchEligible,
  sortPendencies,
  type Pendency,
} from "./account";
import {
  deleteAccount,
  deletionCheckKey,
  fetchDeletionCheck,
  resolveOwnership,
  serverFieldError,
  serverMessage,
} from "./api";

function Picture({ record, name }: { record: Pictured; name: string }) {
  const address = photoAddress(pictureOf(record), 0);
  if (address) return <img src={address} alt="" className="h-8 w-8 rounded-full object-cover" />;
  return (
    <span
      aria-hidden="true"
      className="inline-flex h-8 w-8 items-center justify-center rounded-full bg-zinc-100 dark:bg-zinc-800"
    >
      {name ? name.charAt(0).toUpperCase() : <Building2 size={16} />}
    </span>
  );
}

/** Deleting the account: the check of the enterprises in the way, their transfer, the confirmation. */
export function DangerZoneTab() {
  const { t } = useTranslation();
  const { user } = useAuth();
  const check = useQuery({ queryKey: deletionCheckKey, queryFn: fetchDeletionCheck, staleTime: 0 });
  const [open, setOpen] = useState(false);
  const email = typeof user?.email === "string" ? user.email : "";

  return (
    <section className="flex flex-col gap-4">
      <div className="rounded-lg border border-red-300 bg-red-50 p-4 text-red-800 dark:border-red-900 dark:bg-red-950 dark:text-red-200">
        <p className="text-xs font-semibold uppercase">{t("danger_irreversible")}</p>
        <h3 className="font-semibold">{t("danger_no_way_back")}</h3>
        <p className="text-sm">{t("danger_intro")}</p>
      </div>
      <div className="rounded-lg border border-zinc-200 p-4 dark:border-zinc-800">
        <h3 className="font-semibold">{t("delete_account_card_title")}</h3>
        <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("delete_account_card_description")}</p>
        <div className="mt-4 flex flex-wrap items-center justify-between gap-4">
          <div className="min-w-0 flex-1">
            <p className="text-sm font-medium">{t("delete_account_row")}</p>
            <p className="text-sm text-zinc-600 dark:text-zinc-400">
              {t("delete_account_row_text", { email })}
            </p>
          </div>
          <Button type="button" variant="danger" disabled={check.isPending} onClick={() => setOpen(true)}>
            {t("delete_my_account")}
          </Button>
        </div>
      </div>
      {open ? <DeleteAccountDialog email={email} onClose={() => setOpen(false)} /> : null}
    </section>
  );
}

function DeleteAccountDialog({ email, onClose }: { email: string; onClose: () => void }) {
  const { t } = useTranslation();
  const { logoutContext } = useAuth();
  const queryClient = useQueryClient();
  const check = useQuery({ queryKey: deletionCheckKey, queryFn: fetchDeletionCheck });
  const [typed, setTyped] = useState("");
  const [password, setPassword] = useState("");
  const [passwordError, setPasswordError] = useState<string | undefined>();
  const [deleting, setDeleting] = useState(false);
  const pendencies = sortPendencies(check.data?.pendencies ?? []);
  const allowed = check.data?.allowed ?? false;

  const submit = async () => {
    setDeleting(true);
    setPasswordError(undefined);
    try {
      const message = await deleteAccount(password);
      toast.success(message ?? t("account_deleted_success"));
      onClose();
      logoutContext();
    } catch (error) {
      const problem = serverFieldError(error, "password");
      if (problem) setPasswordError(problem);
      else toast.error(serverMessage(error) ?? t("account_delete_error"));
      void queryClient.invalidateQueries({ queryKey: deletionCheckKey });
    } finally {
      setDeleting(false);
    }
  };

  return (
    <Dialog
      open
      onOpenChange={(next) => {
        if (!next && !deleting) onClose();
      }}
      title={t("delete_account_title")}
      closeLabel={t("close_text")}
    >
      {check.isPending ? (
        <Spinner label={t("pendencies_loading")} />
      ) : allowed ? (
        <form
          className="flex flex-col gap-4"
          noValidate
          onSubmit={(event) => {
            event.preventDefault();
            if (deletionConfirmed(typed, email) && password && !deleting) void submit();
          }}
        >
          <p className="text-sm">{t("delete_account_warning")}</p>
          {pendencies.length > 0 ? (
            <Collapsible.Root className="rounded-md border border-zinc-200 dark:border-zinc-800">
              <Collapsible.Trigger className="w-full px-3 py-2 text-left text-sm font-medium focus-visible:outline-2 focus-visible:outline-brand-500">
                {t("delete_account_losses", { count: pendencies.length })}
              </Collapsible.Trigger>
              <Collapsible.Content>
                <ul className="flex flex-col gap-2 px-3 pb-3">
                  {pendencies.map((p) => (
                    <li key={p.id} className="flex items-center gap-2 text-sm">
                      <Picture record={p} name={p.name} />
                      {p.name}
                    </li>
                  ))}
                </ul>
              </Collapsible.Content>
            </Collapsible.Root>
          ) : null}
          <TextField
            label={
              <>
                {t("delete_account_type_email")} <strong>{email}</strong>
              </>
            }
            placeholder={email}
            autoComplete="off"
            value={typed}
            onChange={(event) => setTyped(event.target.value)}
          />
          <TextField
            type="password"
            label={t("current_password")}
            hint={t("delete_account_password_hint")}
            autoComplete="current-password"
            value={password}
            error={passwordError}
            onChange={(event) => setPassword(event.target.value)}
          />
          <div className="flex justify-end gap-2">
            <Button type="button" variant="ghost" disabled={deleting} onClick={onClose}>
              {t("cancel_text")}
            </Button>
            <Button
              type="submit"
              variant="danger"
              busy={deleting}
              disabled={deleting || !deletionConfirmed(typed, email) || password === ""}
            >
              {deleting ? t("deleting_text") : t("delete_account_title")}
            </Button>
          </div>
        </form>
      ) : (
        <div className="flex flex-col gap-4">
          <p className="text-sm">{t("delete_account_blocked")}</p>
          {pendencies.length === 0 ? (
            <p className="text-sm text-zinc-500">{t("no_pendencies")}</p>
          ) : (
            <ul className="flex flex-col gap-3">
              {pendencies.map((p) => (
                <PendencyRow key={p.id} pendency={p} />
              ))}
            </ul>
          )}
          <div className="flex justify-end">
            <Button type="button" variant="secondary" onClick={onClose}>
              {t("close_text")}
            </Button>
          </div>
        </div>
      )}
    </Dialog>
  );
}

function PendencyRow({ pendency }: { pendency: Pendency }) {
  const { t } = useTranslation();
  const queryClient = useQueryClient();
  const [choosing, setChoosing] = useState(false);
  const [term, setTerm] = useState("");
  const [running, setRunning] = useState(false);
  const found = searchEligible(pendency.eligible_users, term);

  const transfer = async (id: number, name: string) => {
    setRunning(true);
    try {
      const message = await resolveOwnership(pendency.id, id);
      toast.success(message ?? t("ownership_transferred", { name }));
      setChoosing(false);
      await queryClient.invalidateQueries({ queryKey: deletionCheckKey });
    } catch (error) {
      toast.error(serverMessage(error) ?? t("ownership_transfer_error"));
    } finally {
      setRunning(false);
    }
  };

  return (
    <li className="flex flex-col gap-2 rounded-md border border-zinc-200 p-3 dark:border-zinc-800">
      <div className="flex items-center gap-2">
        <Picture record={pendency} name={pendency.name} />
        <span className="flex-1 font-medium">{pendency.name}</span>
        {pendency.blocking ? (
          <Button
            type="button"
            size="sm"
            variant="secondary"
            disabled={running || pendency.eligible_users.length === 0}
            aria-expanded={choosing}
            onClick={() => setChoosing((v) => !v)}
          >
            {t("transfer_ownership")}
          </Button>
        ) : (
          <span className="text-sm text-green-700 dark:text-green-400">{t("account_pendency_resolved")}</span>
        )}
      </div>
      {pendency.blocking && pendency.message ? (
        <p className="text-sm text-red-700 dark:text-red-300">{pendency.message}</p>
      ) : null}
      {choosing ? (
        <div className="flex flex-col gap-2">
          <p className="text-sm font-medium">{t("choose_new_owner")}</p>
          <TextField
            label={<span className="sr-only">{t("search_member")}</span>}
            placeholder={t("search_member")}
            value={term}
            onChange={(event) => setTerm(event.target.value)}
          />
          {found.length === 0 ? (
            <p className="text-sm text-zinc-500">{t("no_member_found")}</p>
          ) : (
            <ul className="flex max-h-48 flex-col gap-1 overflow-y-auto">
              {found.map((u) => (
                <li key={u.id}>
                  <button
                    type="button"
                    disabled={running}
                    onClick={() => void transfer(u.id, u.name)}
                    className="flex w-full items-center gap-2 rounded-md px-2 py-1 text-left text-sm hover:bg-zinc-100 focus-visible:outline-2 focus-visible:outline-brand-500 dark:hover:bg-zinc-800"
                  >
                    <Picture record={u} name={u.name} />
                    <span className="min-w-0 flex-1">
                      <span className="block truncate">{u.name}</span>
                      <span className="block truncate text-xs text-zinc-500">{u.email}</span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      ) : null}
    </li>
  );
}
