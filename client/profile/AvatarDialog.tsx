import { useQueryClient } from "@tanstack/react-query";
import { Tabs } from "radix-ui";
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "@/ui/toast";
import { useAuth } from "../core/auth/AuthProvider";
import { asUser } from "../core/auth/session";
import { Button } from "../ui/Button";
import { Dialog } from "../ui/Dialog";
import { cn } from "../ui/cn";
import { ICON_COLORS } from "../workspaces/icon/colors";
import { PHOTO_TYPES, photoAddress, photoProblem } from "./account";
import { iconColourKey, removeProfilePhoto, saveIconColour, uploadProfilePhoto } from "./api";

export interface AvatarDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  enterpriseId: number | null;
  name: string;
  colour: string;
  photoVersion: number;
  onPhotoChanged: () => void;
}

const tabClass =
  "rounded-md px-3 py-1.5 text-sm focus-visible:outline-2 focus-visible:outline-brand-500 data-[state=active]:bg-brand-50 data-[state=active]:font-medium dark:data-[state=active]:bg-brand-900";

/** The avatar's colour in the current enterprise, or the photo: chosen, uploaded or removed. */
export function AvatarDialog({
  open,
  onOpenChange,
  enterpriseId,
  name,
  colour,
  photoVersion,
  onPhotoChanged,
}: AvatarDialogProps) {
  const { t } = useTranslation();
  const { user, updateUserContext } = useAuth();
  const queryClient = useQueryClient();
  const [file, setFile] = useState<File | null>(null);
  const [problem, setProblem] = useState<string | null>(null);
  const [running, setRunning] = useState<"upload" | "remove" | "colour" | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const problemId = useId();
  const preview = useMemo(() => (file ? URL.createObjectURL(file) : null), [file]);
  useEffect(() => () => (preview ? URL.revokeObjectURL(preview) : undefined), [preview]);
  if (!user) return null;
  const current = photoAddress(user.profile_photo_path, photoVersion);
  const busy = running !== null;

  const invalidate = () => {
    void queryClient.invalidateQueries({ queryKey: ["userStorage"] });
    void queryClient.invalidateQueries({ queryKey: ["user"] });
  };

  const chooseColour = async (value: string) => {
    if (enterpriseId === null) return;
    setRunning("colour");
    try {
      await saveIconColour(enterpriseId, value);
      queryClient.setQueryData(iconColourKey(enterpriseId), value);
      void queryClient.invalidateQueries({ queryKey: ["userStorage"] });
      toast.success(t("color_changed_succesfully"));
      onOpenChange(false);
    } catch {
      // nothing changes
    } finally {
      setRunning(null);
    }
  };

  const pick = (chosen: File | null) => {
    if (!chosen) return;
    const why = photoProblem(chosen);
    setProblem(why);
    setFile(why ? null : chosen);
  };

  const upload = async () => {
    if (!file) return;
    setRunning("upload");
    try {
      const answer = await uploadProfilePhoto(user.id, file);
      const returned = asUser(answer.user);
      updateUserContext(
        returned
          ? { ...returned, status: user.status ?? returned.status ?? null }
          : { ...user, profile_photo_path: answer.profile_photo_path ?? "" },
      );
      invalidate();
      toast.success(t("profile_photo_updated"));
      setFile(null);
      onPhotoChanged();
      onOpenChange(false);
    } catch {
      toast.error(t("error_updating_photo"));
    } finally {
      setRunning(null);
    }
  };

  const remove = async () => {
    setRunning("remove");
    try {
      await removeProfilePhoto(user.id);
      updateUserContext({ ...user, profile_photo_path: "" });
      invalidate();
      toast.success(t("profile_photo_removed"));
      setFile(null);
      onPhotoChanged();
    } catch {
      toast.error(t("error_removing_photo"));
    } finally {
      setRunning(null);
    }
  };

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        if (!busy) onOpenChange(next);
      }}
      title={t("avatar_change_color")}
      description={t("avatar_change_color_description")}
      closeLabel={t("close_text")}
    >
      <Tabs.Root defaultValue="colour" className="flex flex-col gap-4">
        <Tabs.List aria-label={t("avatar_change_color")} className="flex gap-2">
          <Tabs.Trigger value="colour" className={tabClass}>
            {t("avatar_tab_colour")}
          </Tabs.Trigger>
          <Tabs.Trigger value="photo" className={tabClass}>
            {t("avatar_tab_photo")}
          </Tabs.Trigger>
        </Tabs.List>
        <Tabs.Content value="colour" className="outline-none">
          <div role="group" aria-label={t("avatar_tab_colour")} className="grid grid-cols-6 gap-3">
            {ICON_COLORS.map((option) => (
              <button
                key={option.value}
                type="button"
                disabled={busy || enterpriseId === null}
                aria-label={option.name}
                aria-pressed={option.value.toLowerCase() === colour.toLowerCase()}
                onClick={() => void chooseColour(option.value)}
                style={{ backgroundColor: option.value }}
                className={cn(
                  "h-9 w-9 rounded-full border-2 border-transparent focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-brand-500 disabled:opacity-50",
                  option.value.toLowerCase() === colour.toLowerCase() && "border-zinc-900 dark:border-white",
                )}
              />
            ))}
          </div>
        </Tabs.Content>
        <Tabs.Content value="photo" className="flex flex-col items-center gap-4 outline-none">
          {preview || current ? (
            <img
              src={preview ?? current ?? undefined}
              alt={name}
              className="h-24 w-24 rounded-full object-cover"
              data-testid="avatar-preview"
            />
          ) : (
            <span
              role="img"
              aria-label={name}
              className="inline-flex h-24 w-24 items-center justify-center rounded-full text-4xl font-semibold"
              style={{ color: colour, backgroundColor: `${colour}33` }}
            >
              {name.trim().charAt(0).toUpperCase() || "?"}
            </span>
          )}
          <input
            ref={input}
            type="file"
            accept={PHOTO_TYPES.join(", ")}
            className="sr-only"
            tabIndex={-1}
            aria-hidden="true"
            data-testid="avatar-file"
            onChange={(event) => {
              pick(event.target.files?.[0] ?? null);
              event.target.value = "";
            }}
          />
          <p className="text-xs text-zinc-500 dark:text-zinc-400">{t("photo_hint")}</p>
          {problem ? (
            <p id={problemId} role="alert" className="text-sm text-red-600 dark:text-red-400">
              {t(problem)}
            </p>
          ) : null}
          <div className="flex flex-wrap justify-center gap-2">
            <Button
              type="button"
              variant="secondary"
              disabled={busy}
              aria-describedby={problem ? problemId : undefined}
              onClick={() => input.current?.click()}
            >
              {t("choose_file")}
            </Button>
            <Button
              type="button"
              disabled={busy || !file}
              busy={running === "upload"}
              onClick={() => void upload()}
            >
              {t("save_photo")}
            </Button>
            <Button
              type="button"
              variant="danger"
              disabled={busy || !(file || current)}
              busy={running === "remove"}
              onClick={() => void remove()}
            >
              {t("remove_photo")}
            </Button>
          </div>
        </Tabs.Content>
        <div className="flex justify-end">
          <Button type="button" variant="ghost" disabled={busy} onClick={() => onOpenChange(false)}>
            {t("cancel_text")}
          </Button>
        </div>
      </Tabs.Root>
    </Dialog>
  );
}
