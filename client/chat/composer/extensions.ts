/**
 * Hook points of the message field that other parts of the client fill in: the emoji picker
 * (the shared picker registers itself here; without one the composer shows no emoji button).
 */
import type { ComponentType } from "react";

export interface EmojiPickerProps {
  onPick: (emoji: string) => void;
  onClose: () => void;
  /** Emoji ids the picker leaves out. */
  exclude?: readonly string[];
}

let emojiPicker: ComponentType<EmojiPickerProps> | null = null;

export function registerEmojiPicker(component: ComponentType<EmojiPickerProps> | null): void {
  emojiPicker = component;
}

export const registeredEmojiPicker = () => emojiPicker;
