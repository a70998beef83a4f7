import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from "react";
import { LOCAL_KEYS, readJson, writeJson } from "../shared/storage";

export interface Folder {
  id: number | string;
  name?: string;
  emoji?: string | null;
  [field: string]: unknown;
}

export interface FolderContextValue {
  folder: Folder | null;
  handleFolderChange: (folder: Folder | null) => void;
  updateFolderData: (data: { name?: string; emoji?: string | null }) => void;
}

const Context = createContext<FolderContextValue | null>(null);

function storedFolder(): Folder | null {
  const value = readJson("local", LOCAL_KEYS.selectedFolder);
  return value && typeof value === "object" && "id" in value ? (value as Folder) : null;
}

/** The folder open in the sidebar tree, kept in local storage. */
export function FolderProvider({ children }: { children: ReactNode }) {
  const [folder, setFolder] = useState<Folder | null>(storedFolder);
  const handleFolderChange = useCallback((next: Folder | null) => {
    setFolder(next);
    writeJson("local", LOCAL_KEYS.selectedFolder, next);
  }, []);
  const updateFolderData = useCallback((data: { name?: string; emoji?: string | null }) => {
    setFolder((current) => {
      if (!current) return current;
      const next = { ...current, ...data };
      writeJson("local", LOCAL_KEYS.selectedFolder, next);
      return next;
    });
  }, []);
  const value = useMemo(
    () => ({ folder, handleFolderChange, updateFolderData }),
    [folder, handleFolderChange, updateFolderData],
  );
  return <Context.Provider value={value}>{children}</Context.Provider>;
}

export function useFolderContext(): FolderContextValue {
  const value = useContext(Context);
  if (!value) throw new Error("useFolderContext outside FolderProvider");
  return value;
}
