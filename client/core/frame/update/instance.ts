import { UpdateMachine } from "./machine";
import { shellUpdater } from "./shellUpdater";

let machine: UpdateMachine | null = null;

/** The page's single update machine (the shell's updater behind it). */
export const updateMachine = () => (machine ??= new UpdateMachine(shellUpdater));
