import { useEffect, type ReactNode } from "react";
import { loadOverlayKit, useOverlayKit } from "./overlayKit";

export interface DialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: ReactNode;
  description?: ReactNode;
  children?: ReactNode;
  closeLabel: string;
  className?: string;
}

export interface BlockingDialogProps {
  open: boolean;
  title: ReactNode;
  description: ReactNode;
  action: ReactNode;
}

/** Draws nothing while closed; an opened dialog fetches the overlay parts if they have not come yet. */
function useKitWhenOpen(open: boolean) {
  const kit = useOverlayKit();
  useEffect(() => {
    if (open && !kit) void loadOverlayKit().catch(() => undefined);
  }, [open, kit]);
  return kit;
}

/** A modal dialog with a title, an optional description and a close button. */
export function Dialog(props: DialogProps) {
  const kit = useKitWhenOpen(props.open);
  return kit ? <kit.DialogBox {...props} /> : null;
}

/** A dialog that Escape and the overlay cannot close; only its action leaves it. */
export function BlockingDialog(props: BlockingDialogProps) {
  const kit = useKitWhenOpen(props.open);
  return kit ? <kit.BlockingDialogBox {...props} /> : null;
}
