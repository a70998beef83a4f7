import PhoneNumberInput, { type Country } from "react-phone-number-input/min";
import en from "react-phone-number-input/locale/en.json";
import ptBR from "react-phone-number-input/locale/pt-BR.json";
import "react-phone-number-input/style.css";
import { useTranslation } from "react-i18next";
import { cn } from "../cn";
import { inputClass } from "../Field";

/** A country's flag as its emoji (two regional indicator letters): no image to fetch. */
export function flagEmoji(country: string): string {
  if (!/^[A-Z]{2}$/.test(country)) return "";
  return String.fromCodePoint(0x1f1e6 + country.charCodeAt(0) - 65, 0x1f1e6 + country.charCodeAt(1) - 65);
}

function Flag({ country }: { country: Country; countryName: string }) {
  return (
    <span
      aria-hidden="true"
      className="flex h-full w-full items-center justify-center text-base leading-none"
    >
      {flagEmoji(country)}
    </span>
  );
}

export interface PhoneInputProps {
  id: string;
  value: string;
  onChange: (value: string) => void;
  onBlur?: () => void;
  name?: string;
  invalid?: boolean;
  describedBy?: string | undefined;
  disabled?: boolean;
  autoFocus?: boolean;
  /** The country first offered when the value names none. */
  defaultCountry?: Country;
}

/**
 * A phone number with its country: a country list (named in the interface language) beside
 * the number, which is formatted while typed and handed out in international form
 * ("+5511912345678"), or "" when empty.
 */
export function PhoneInput({
  id,
  value,
  onChange,
  onBlur,
  name,
  invalid,
  describedBy,
  disabled,
  autoFocus,
  defaultCountry = "BR",
}: PhoneInputProps) {
  const { t, i18n } = useTranslation();
  const labels = i18n.language.startsWith("pt") ? ptBR : en;
  return (
    <PhoneNumberInput
      id={id}
      name={name}
      value={value || undefined}
      onChange={(next) => onChange(next ?? "")}
      onBlur={onBlur}
      defaultCountry={defaultCountry}
      labels={{ ...labels, country: t("phone_country") }}
      flagComponent={Flag}
      addInternationalOption={false}
      autoComplete="tel"
      disabled={disabled}
      autoFocus={autoFocus}
      aria-invalid={invalid ? true : undefined}
      aria-describedby={describedBy}
      className={cn(
        inputClass,
        "gap-2 focus-within:outline-2 focus-within:outline-brand-500 has-[input[aria-invalid=true]]:border-red-500",
        "[&_.PhoneInputInput]:bg-transparent [&_.PhoneInputInput]:outline-none [&_select]:text-zinc-900",
      )}
    />
  );
}
