// A 2D context that records what is drawn: each stroke, fill and text with the style it was drawn
// in, and the path it drew. Text is measured as 6 pixels a character.

export type Point = [number, number];

export interface Drawn {
  op: 'stroke' | 'fill' | 'fillRect' | 'strokeRect' | 'fillText';
  colour: string;
  lineWidth: number;
  dash: number[];
  alpha: number;
  cap: string;
  // Subpaths of the path (moveTo starts one; rect adds its four corners), or the rectangle.
  path: Point[][];
  rect?: [number, number, number, number];
  text?: string;
  at?: Point;
  align?: string;
}

const styleKeys = ['strokeStyle', 'fillStyle', 'lineWidth', 'globalAlpha', 'font', 'textAlign', 'textBaseline', 'lineCap'] as const;

export class RecordingContext {
  drawn: Drawn[] = [];
  strokeStyle = '#000';
  fillStyle = '#000';
  lineWidth = 1;
  globalAlpha = 1;
  font = '10px sans-serif';
  textAlign = 'start';
  textBaseline = 'alphabetic';
  lineCap = 'butt';
  private dash: number[] = [];
  private saved: { style: Record<string, unknown>; dash: number[] }[] = [];
  private path: Point[][] = [];

  save(): void {
    this.saved.push({ style: Object.fromEntries(styleKeys.map((k) => [k, this[k]])), dash: [...this.dash] });
  }
  restore(): void {
    const s = this.saved.pop();
    if (!s) return;
    Object.assign(this, s.style);
    this.dash = s.dash;
  }
  setLineDash(d: number[]): void {
    this.dash = [...d];
  }
  getLineDash(): number[] {
    return [...this.dash];
  }
  beginPath(): void {
    this.path = [];
  }
  moveTo(x: number, y: number): void {
    this.path.push([[x, y]]);
  }
  lineTo(x: number, y: number): void {
    const last = this.path[this.path.length - 1];
    if (last) last.push([x, y]);
    else this.path.push([[x, y]]);
  }
  rect(x: number, y: number, w: number, h: number): void {
    this.path.push([
      [x, y],
      [x + w, y],
      [x + w, y + h],
      [x, y + h],
    ]);
  }
  clip(): void {
    this.path = [];
  }
  private record(op: Drawn['op'], colour: string, extra: Partial<Drawn> = {}): void {
    this.drawn.push({
      op,
      colour,
      lineWidth: this.lineWidth,
      dash: [...this.dash],
      alpha: this.globalAlpha,
      cap: this.lineCap,
      path: this.path.map((p) => [...p]),
      ...extra,
    });
  }
  stroke(): void {
    this.record('stroke', this.strokeStyle);
  }
  fill(): void {
    this.record('fill', this.fillStyle);
  }
  fillRect(x: number, y: number, w: number, h: number): void {
    this.record('fillRect', this.fillStyle, { path: [], rect: [x, y, w, h] });
  }
  strokeRect(x: number, y: number, w: number, h: number): void {
    this.record('strokeRect', this.strokeStyle, { path: [], rect: [x, y, w, h] });
  }
  fillText(text: string, x: number, y: number): void {
    this.record('fillText', this.fillStyle, { path: [], text, at: [x, y], align: this.textAlign });
  }
  measureText(text: string): { width: number } {
    return { width: text.length * 6 };
  }

  // The colours of what was drawn, each run of one colour once.
  colours(): string[] {
    const out: string[] = [];
    for (const d of this.drawn) if (out[out.length - 1] !== d.colour) out.push(d.colour);
    return out;
  }
}

// The recording context where the page's drawing code wants a canvas context.
export function asCanvasContext(ctx: RecordingContext): CanvasRenderingContext2D {
  return ctx as unknown as CanvasRenderingContext2D;
}
