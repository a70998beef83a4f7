import { useTranslation } from "react-i18next";
import { inputClass } from "@/ui/Field";

interface ColumnNameInputProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  disabled: boolean;
  /** The name is blank after a save was tried: say so beside the field. */
  invalid: boolean;
}

/** One column's name in a list of new columns, with its "required" message when blank. */
export function ColumnNameInput({ label, value, onChange, disabled, invalid }: ColumnNameInputProps) {
  const { t } = useTranslation();
  return (
    <div className="flex min-w-0 flex-1 flex-col gap-1">
      <input
        aria-label={label}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        placeholder={t("enter_the_column_name")}
        maxLength={255}
        disabled={disabled}
        aria-invalid={invalid || undefined}
        className={inputClass}
      />
      {invalid && (
        <span role="alert" className="text-xs text-red-600 dark:text-red-400">
          {t("column_name_required")}
        </span>
      )}
    </div>
  );
}
