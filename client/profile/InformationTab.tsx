import { zodResolver } from "@hookform/resolvers/zod";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useId, useMemo, useState } from "react";
import { Controller, useForm, useWatch } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { toast } from "../ui/toast";
import { useAuth } from "../core/auth/AuthProvider";
import { Button } from "../ui/Button";
import { Spinner } from "../ui/Feedback";
import { TextField } from "../ui/Field";
import { NameText } from "../ui/NameText";
import { fetchProfile, profileKey, saveProfile, serverFieldError, type Profile } from "./api";
import { informationSchema, type InformationForm } from "./informationForm";
import { TimeZonePicker } from "./TimeZonePicker";
import { DEFAULT_ZONE } from "./timeZones";
import { contactAction, contactChanged, requestCode, requestFailure, type ContactKind } from "./contact";
import { VerifyDialog } from "./VerifyDialog";
import { AvatarDialog } from "./AvatarDialog";
import { photoAddress } from "./account";
import { fetchIconColour, iconColourKey, removeProfilePhoto } from "./api";
import { useEnterpriseContext } from "../core/context/enterpriseContext";

const DEFAULT_AVATAR_COLOUR = "#5a1880";

const formFrom = (profile: Profile): InformationForm => ({
  name: profile.name,
  first_name: profile.first_name ?? "",
  last_name: profile.last_name ?? "",
  timezone: profile.timezone || DEFAULT_ZONE,
});

/** Name, first and last names and time zone; the e-mail and phone with their proofs. */
export function InformationTab() {
  const { t } = useTranslation();
  const { user, updateUserContext } = useAuth();
  const queryClient = useQueryClient();
  const userId = user?.id ?? 0;
  const query = useQuery({
    queryKey: profileKey(userId),
    queryFn: () => fetchProfile(userId),
    enabled: userId > 0,
  });
  // The form follows the loaded record; a save's answer refills it.
  const loaded = useMemo(() => (query.data ? formFrom(query.data) : undefined), [query.data]);
  const form = useForm<InformationForm>({
    resolver: zodResolver(informationSchema),
    defaultValues: { name: "", first_name: "", last_name: "", timezone: DEFAULT_ZONE },
    ...(loaded ? { values: loaded, resetOptions: { keepDirtyValues: true } } : {}),
  });
  const typedName = useWatch({ control: form.control, name: "name" });
  const { enterprise } = useEnterpriseContext();
  const enterpriseId = typeof enterprise?.id === "number" ? enterprise.id : null;
  const colourQuery = useQuery({
    queryKey: iconColourKey(enterpriseId ?? 0),
    queryFn: () => fetchIconColour(enterpriseId ?? 0),
    enabled: enterpriseId !== null,
  });
  const [avatarOpen, setAvatarOpen] = useState(false);
  const [photoVersion, setPhotoVersion] = useState(0);
  const [removing, setRemoving] = useState(false);
  const zoneLabel = useId();
  const zoneHint = useId();
  const errors = form.formState.errors;
  const message = (error: { message?: string; type?: string } | undefined) =>
    error?.message ? (error.type === "server" ? error.message : t(error.message)) : undefined;

  if (!user) return null;
  if (query.isPending) return <Spinner label={t("loading_text")} />;
  const profile = query.data;

  const submit = form.handleSubmit(async (values) => {
    try {
      const saved = await saveProfile(user.id, {
        name: values.name,
        first_name: values.first_name,
        last_name: values.last_name,
        about: profile?.about ?? "",
        url: profile?.url ?? "",
        company: typeof user.company === "string" ? user.company : "",
        timezone: values.timezone,
      });
      updateUserContext({
        ...user,
        name: values.name,
        first_name: values.first_name,
        last_name: values.last_name,
        timezone: values.timezone,
        url: profile?.url ?? null,
        about: profile?.about ?? null,
      });
      if (saved) queryClient.setQueryData(profileKey(user.id), saved);
      toast.success(t("profile_updated_successfully"));
    } catch (error) {
      // The form keeps what was typed; a field the server refused says why.
      for (const field of ["name", "first_name", "last_name", "timezone"] as const) {
        const problem = serverFieldError(error, field);
        if (problem) form.setError(field, { type: "server", message: problem });
      }
    }
  });

  const proven = (saved: Profile) => {
    queryClient.setQueryData(profileKey(user.id), saved);
    updateUserContext({
      ...user,
      email: saved.email ?? user.email,
      email_verified_at: saved.email_verified_at ?? null,
      phone: saved.phone ?? null,
      phone_verified_at: saved.phone_verified_at ?? null,
    });
  };
  const email = profile?.email ?? user.email ?? "";
  const photo = photoAddress(user.profile_photo_path, photoVersion);
  const avatarColour = colourQuery.data ?? DEFAULT_AVATAR_COLOUR;
  const removePhoto = async () => {
    setRemoving(true);
    try {
      await removeProfilePhoto(user.id);
      updateUserContext({ ...user, profile_photo_path: "" });
      void queryClient.invalidateQueries({ queryKey: ["userStorage"] });
      void queryClient.invalidateQueries({ queryKey: ["user"] });
      setPhotoVersion((v) => v + 1);
      toast.success(t("profile_photo_removed"));
    } catch {
      toast.error(t("error_removing_photo"));
    } finally {
      setRemoving(false);
    }
  };
  const phone = profile?.phone ?? "";
  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-wrap items-center gap-4">
        <button
          type="button"
          onClick={() => setAvatarOpen(true)}
          aria-label={t("change")}
          className="rounded-full focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-brand-500"
        >
          {photo ? (
            <img
              src={photo}
              alt={profile?.name ?? ""}
              className="h-16 w-16 rounded-full object-cover"
              data-testid="profile-photo"
            />
          ) : (
            <span
              aria-hidden="true"
              className="inline-flex h-16 w-16 items-center justify-center rounded-full text-2xl font-semibold"
              style={{ color: avatarColour, backgroundColor: `${avatarColour}26` }}
            >
              {(typedName || email || "?").trim().charAt(0).toUpperCase()}
            </span>
          )}
        </button>
        <div className="min-w-0 flex-1">
          <NameText name={profile?.name ?? ""} className="text-lg font-semibold" />
          <p className="truncate text-sm text-zinc-600 dark:text-zinc-400" title={email}>
            {email}
          </p>
          <p className="text-xs text-zinc-500 dark:text-zinc-400">{t("click_to_change_avatar")}</p>
        </div>
        <div className="flex gap-2">
          <Button type="button" size="sm" variant="secondary" onClick={() => setAvatarOpen(true)}>
            {t("change")}
          </Button>
          {photo ? (
            <Button
              type="button"
              size="sm"
              variant="ghost"
              busy={removing}
              onClick={() => void removePhoto()}
            >
              {t("remove_photo")}
            </Button>
          ) : null}
        </div>
      </div>
      <AvatarDialog
        open={avatarOpen}
        onOpenChange={setAvatarOpen}
        enterpriseId={enterpriseId}
        name={profile?.name || email}
        colour={avatarColour}
        photoVersion={photoVersion}
        onPhotoChanged={() => setPhotoVersion((v) => v + 1)}
      />
      <form noValidate onSubmit={(event) => void submit(event)} className="flex flex-col gap-4">
        <h3 className="font-semibold">{t("general_information")}</h3>
        <TextField
          label={t("user_name_text")}
          hint={t("user_name_hint")}
          autoComplete="nickname"
          error={message(errors.name)}
          {...form.register("name")}
        />
        <fieldset className="flex flex-col gap-1">
          <legend className="text-sm font-medium">{t("full_name_label")}</legend>
          <div className="grid gap-2 sm:grid-cols-2">
            <TextField
              label={<span className="sr-only">{t("user_name")}</span>}
              placeholder={t("user_name")}
              autoComplete="given-name"
              error={message(errors.first_name)}
              {...form.register("first_name")}
            />
            <TextField
              label={<span className="sr-only">{t("last_name_text")}</span>}
              placeholder={t("last_name_text")}
              autoComplete="family-name"
              error={message(errors.last_name)}
              {...form.register("last_name")}
            />
          </div>
          <p className="text-xs text-zinc-500 dark:text-zinc-400">{t("full_name_hint")}</p>
        </fieldset>
        <ContactField
          kind="email"
          label={t("email_text")}
          hint={t("profile_email_hint")}
          current={email}
          verified={!!profile?.email_verified_at}
          onVerified={proven}
        />
        <ContactField
          kind="phone"
          label={t("phone_text")}
          hint={t("profile_phone_hint")}
          current={phone}
          verified={!!profile?.phone_verified_at}
          onVerified={proven}
        />
        <div className="flex flex-col gap-1">
          <span id={zoneLabel} className="text-sm font-medium">
            {t("time_zone_label")}
          </span>
          <Controller
            control={form.control}
            name="timezone"
            render={({ field }) => (
              <TimeZonePicker
                value={field.value}
                onChange={field.onChange}
                labelledBy={zoneLabel}
                describedBy={zoneHint}
              />
            )}
          />
          <p id={zoneHint} className="text-xs text-zinc-500 dark:text-zinc-400">
            {t("time_zone_hint")}
          </p>
          {errors.timezone ? (
            <p role="alert" className="text-sm text-red-600 dark:text-red-400">
              {message(errors.timezone)}
            </p>
          ) : null}
        </div>
        <div>
          <Button type="submit" busy={form.formState.isSubmitting}>
            {form.formState.isSubmitting ? t("saving_text") : t("save_text")}
          </Button>
        </div>
      </form>
    </div>
  );
}

/**
 * An e-mail or phone: the badge while it is the verified stored one; otherwise a button
 * that sends a code to the typed one ("Salvar" when changed, "Validar" when not).
 */
function ContactField({
  kind,
  label,
  hint,
  current,
  verified,
  onVerified,
}: {
  kind: ContactKind;
  label: string;
  hint: string;
  current: string;
  verified: boolean;
  onVerified: (user: Profile) => void;
}) {
  const { t } = useTranslation();
  const [typed, setTyped] = useState(current);
  const [shownCurrent, setShownCurrent] = useState(current);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [dialog, setDialog] = useState<{ target: string; value: string } | null>(null);
  const [password, setPassword] = useState("");
  // a newly loaded or proven contact replaces what was typed
  if (current !== shownCurrent) {
    setShownCurrent(current);
    setTyped(current);
  }
  const changed = contactChanged(kind, typed, current);
  const action = contactAction(changed, verified);
  // moving a proven contact elsewhere also takes the current password (the server asks for it)
  const needsPassword = changed && verified;
  const ask = async () => {
    setBusy(true);
    setError(null);
    try {
      const target = await requestCode(kind, typed, needsPassword ? password : undefined);
      setPassword("");
      setDialog({ target, value: typed });
    } catch (failure) {
      setError(requestFailure(failure) ?? t("something_went_wrong"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="flex flex-col gap-1">
      <div className="flex items-end gap-2">
        <div className="flex-1">
          <TextField
            label={label}
            type={kind === "email" ? "email" : "tel"}
            autoComplete={kind === "email" ? "email" : "tel"}
            value={typed}
            error={error ?? undefined}
            onChange={(event) => setTyped(event.target.value)}
          />
        </div>
        {action === "verified" ? (
          <span className="mb-2 rounded-full bg-green-100 px-2 py-0.5 text-xs font-medium text-green-800 dark:bg-green-900 dark:text-green-100">
            {t("verified_badge")}
          </span>
        ) : (
          <Button
            type="button"
            variant="secondary"
            className="mb-px"
            disabled={busy || typed.trim() === "" || (needsPassword && password === "")}
            onClick={() => void ask()}
          >
            {t(action === "save" ? "save_text" : "validate_text")}
          </Button>
        )}
      </div>
      {needsPassword ? (
        <TextField
          label={t("current_password")}
          type="password"
          autoComplete="current-password"
          value={password}
          hint={t("contact_password_hint")}
          onChange={(event) => setPassword(event.target.value)}
        />
      ) : null}
      <p className="text-xs text-zinc-500 dark:text-zinc-400">{hint}</p>
      {changed && (kind === "email" || current !== "") ? (
        <p className="text-xs text-amber-700 dark:text-amber-300">
          {t(kind === "email" ? "email_change_pending_hint" : "phone_change_pending_hint")}
        </p>
      ) : null}
      {dialog ? (
        <VerifyDialog
          kind={kind}
          target={dialog.target}
          value={dialog.value}
          onClose={() => setDialog(null)}
          onVerified={(user) => {
            setDialog(null);
            onVerified(user);
          }}
        />
      ) : null}
    </div>
  );
}
