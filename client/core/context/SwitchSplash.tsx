import { ArrowRight } from "lucide-react";
import { useEffect, useState } from "react";
import type { Glance } from "../shared/avatar";

function Bubble({ glance, offset }: { glance: Glance; offset: number }) {
  return (
    <div
      className="absolute left-1/2 top-1/2"
      style={{ transform: `translate(calc(-50% + ${offset}px), -50%)` }}
    >
      {glance.photo ? (
        <img src={glance.photo} alt="" className="h-[76px] w-[76px] rounded-full object-cover" />
      ) : (
        <span
          className="flex h-[76px] w-[76px] items-center justify-center rounded-full text-3xl font-semibold text-white"
          style={{ backgroundColor: glance.color }}
        >
          {glance.letter}
        </span>
      )}
    </div>
  );
}

/** The full-window splash shown while the window moves from one enterprise to another. */
export function SwitchSplash({ splash }: { splash: { from: Glance; to: Glance } | null }) {
  const [shown, setShown] = useState(splash);
  // a new splash shows at once; a cleared one fades out before it goes
  if (splash && splash !== shown) setShown(splash);
  useEffect(() => {
    if (splash) return;
    const timer = setTimeout(() => setShown(null), 250);
    return () => clearTimeout(timer);
  }, [splash]);
  if (!shown) return null;
  return (
    <div
      role="status"
      aria-label={shown.to.name}
      className="fixed inset-0 z-[60] transition-opacity duration-[250ms]"
      style={{ backgroundColor: "#5a1880", opacity: splash ? 1 : 0 }}
    >
      <Bubble glance={shown.from} offset={-110} />
      <div
        className="absolute left-1/2 top-1/2 flex -translate-x-1/2 -translate-y-1/2 text-white"
        aria-hidden="true"
      >
        <ArrowRight size={20} />
        <ArrowRight size={20} />
      </div>
      <Bubble glance={shown.to} offset={110} />
      <p className="absolute left-1/2 top-[calc(50%+64px)] -translate-x-1/2 text-lg font-medium text-white">
        {shown.to.name}
      </p>
    </div>
  );
}
