/** The board of the current environment: its columns of cards. */
export function BoardScreen() {
  return <div className="flex h-full flex-1" data-testid="board-screen" />;
}
