import { useQuery } from "@tanstack/react-query";
import { Check, Copy } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { settings } from "@/core/settings/settings";
import { Button } from "@/ui/Button";
import { Avatar, Skeleton } from "@/ui/Feedback";
import { inputClass } from "@/ui/Field";
import { toast } from "@/ui/toast";
import { fetchReferralCode, fetchReferrals, referralAddress, referralLinkKey, referralsKey } from "./api";

const COPIED_FOR_MS = 2500;

/** The referral link to share and the people who signed up through it. */
export function AffiliatesTab() {
  const { t } = useTranslation();
  const code = useQuery({ queryKey: referralLinkKey, queryFn: fetchReferralCode, staleTime: Infinity });
  const referred = useQuery({ queryKey: referralsKey, queryFn: fetchReferrals });
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const link = code.data ? referralAddress(settings.webAppOrigin, code.data) : "";

  const copy = async () => {
    if (!link) return;
    try {
      await navigator.clipboard.writeText(link);
    } catch {
      return;
    }
    toast.success(t("link_copied_successfully"));
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_FOR_MS);
  };

  return (
    <>
      <section aria-labelledby="referral-link-title" className="flex flex-col gap-2">
        <h3 id="referral-link-title" className="font-medium">
          {t("your_unique_link_to_refer")}
        </h3>
        <p className="text-sm text-zinc-600 dark:text-zinc-400">{t("copy_and_share")}</p>
        <div className="flex gap-2">
          {code.isPending ? (
            <Skeleton className="h-10 flex-1" />
          ) : (
            <input
              readOnly
              value={link}
              aria-label={t("your_unique_link_to_refer")}
              className={inputClass}
              onFocus={(event) => event.target.select()}
              data-testid="referral-link"
            />
          )}
          <Button variant="secondary" onClick={() => void copy()} disabled={!link}>
            {copied ? <Check size={16} aria-hidden="true" /> : <Copy size={16} aria-hidden="true" />}
            {copied ? t("link_copied") : t("copy_text")}
          </Button>
        </div>
      </section>

      <section aria-labelledby="referrals-title" className="flex flex-col gap-2">
        <h3 id="referrals-title" className="font-medium">
          {t("my_affiliates")}
        </h3>
        {referred.isPending ? (
          <Skeleton className="h-10 w-full" />
        ) : (referred.data ?? []).length === 0 ? (
          <p className="rounded-md border border-dashed border-zinc-300 p-4 text-sm text-zinc-600 dark:border-zinc-700 dark:text-zinc-400">
            {t("no_affiliates_found")}
          </p>
        ) : (
          <ul
            aria-labelledby="referrals-title"
            className="flex flex-col divide-y divide-zinc-200 dark:divide-zinc-800"
          >
            {(referred.data ?? []).map(({ user }) => (
              <li key={user.id} className="flex items-center gap-3 py-2 text-sm">
                <Avatar name={user.name || "?"} size={28} />
                <span>{user.name}</span>
              </li>
            ))}
          </ul>
        )}
      </section>
    </>
  );
}
