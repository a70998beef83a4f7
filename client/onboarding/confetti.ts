/**
 * A small confetti burst on a canvas laid over the page: particles leave a point at an angle
 * within a spread, slow down and fall. It draws nothing when the user asks for less motion.
 */
export interface Burst {
  particleCount: number;
  angle: number;
  spread: number;
  startVelocity: number;
  ticks: number;
  gravity: number;
  origin: { x: number; y: number };
  colors: string[];
}

interface Particle {
  x: number;
  y: number;
  vx: number;
  vy: number;
  color: string;
  tick: number;
  ticks: number;
  gravity: number;
  size: number;
}

export const CELEBRATION_COLORS = ["#6366f1", "#ffffff", "#f59e0b"];

export function celebrationBursts(): Burst[] {
  const shared = { particleCount: 800, spread: 90, startVelocity: 65, ticks: 400, gravity: 0.4 };
  return [
    { ...shared, angle: 15, origin: { x: 0, y: 0.6 }, colors: CELEBRATION_COLORS },
    { ...shared, angle: 165, origin: { x: 1, y: 0.6 }, colors: CELEBRATION_COLORS },
    { ...shared, angle: 90, spread: 360, origin: { x: 0.5, y: 0.4 }, colors: CELEBRATION_COLORS },
  ];
}

/** Starts drawing on the canvas; returns a function that adds a burst, and one that stops. */
export function confettiOn(canvas: HTMLCanvasElement) {
  const context = canvas.getContext("2d");
  let particles: Particle[] = [];
  let frame = 0;
  const reduced = "matchMedia" in window && window.matchMedia("(prefers-reduced-motion: reduce)").matches;

  const draw = () => {
    frame = 0;
    if (!context) return;
    canvas.width = window.innerWidth;
    canvas.height = window.innerHeight;
    context.clearRect(0, 0, canvas.width, canvas.height);
    particles = particles.filter((p) => p.tick < p.ticks);
    for (const p of particles) {
      p.tick += 1;
      p.vx *= 0.97;
      p.vy = p.vy * 0.97 + p.gravity;
      p.x += p.vx;
      p.y += p.vy;
      context.globalAlpha = 1 - p.tick / p.ticks;
      context.fillStyle = p.color;
      context.fillRect(p.x, p.y, p.size, p.size * 0.6);
    }
    if (particles.length > 0) frame = requestAnimationFrame(draw);
  };

  const fire = (burst: Burst) => {
    if (reduced || !context) return;
    const originX = burst.origin.x * window.innerWidth;
    const originY = burst.origin.y * window.innerHeight;
    for (let i = 0; i < burst.particleCount; i += 1) {
      const angle = ((burst.angle + (Math.random() - 0.5) * burst.spread) * Math.PI) / 180;
      const speed = burst.startVelocity * (0.5 + Math.random() * 0.5) * 0.3;
      particles.push({
        x: originX,
        y: originY,
        vx: Math.cos(angle) * speed,
        vy: -Math.sin(angle) * speed,
        color: burst.colors[i % burst.colors.length] ?? "#6366f1",
        tick: 0,
        ticks: burst.ticks,
        gravity: burst.gravity,
        size: 6 + Math.random() * 4,
      });
    }
    if (!frame) frame = requestAnimationFrame(draw);
  };

  const stop = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    particles = [];
    context?.clearRect(0, 0, canvas.width, canvas.height);
  };
  return { fire, stop };
}
