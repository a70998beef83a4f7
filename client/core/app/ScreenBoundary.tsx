import { Component, type ErrorInfo, type ReactNode } from "react";
import { useLocation } from "react-router";
import { reportFailure } from "../api/report";
import { ErrorPage } from "./RouteErrorScreen";

class Boundary extends Component<
  { children: ReactNode; resetKey: string },
  { failed: boolean; key: string }
> {
  override state = { failed: false, key: this.props.resetKey };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  static getDerivedStateFromProps(props: { resetKey: string }, state: { failed: boolean; key: string }) {
    return props.resetKey === state.key ? null : { failed: false, key: props.resetKey };
  }
  override componentDidCatch(error: unknown, info: ErrorInfo) {
    reportFailure(error, {
      tags: { source: "screen" },
      context: { componentStack: info.componentStack },
      fingerprint: ["screen-crash", this.props.resetKey],
    });
  }
  override render() {
    return this.state.failed ? <ErrorPage /> : this.props.children;
  }
}

/** Keeps a crashing screen from taking the app down; a new route clears the error. */
export function ScreenBoundary({ children }: { children: ReactNode }) {
  const location = useLocation();
  return <Boundary resetKey={location.pathname}>{children}</Boundary>;
}
