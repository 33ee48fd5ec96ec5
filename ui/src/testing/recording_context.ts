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

interface Style {
  strokeStyle: string;
  fillStyle: string;
  lineWidth: number;
  dash: number[];
  globalAlpha: number;
  font: string;
  textAlign: string;
  textBaseline: string;
  lineCap: string;
}

export class RecordingContext {
  drawn: Drawn[] = [];
  private style: Style = {
    strokeStyle: '#000',
    fillStyle: '#000',
    lineWidth: 1,
    dash: [],
    globalAlpha: 1,
    font: '10px sans-serif',
    textAlign: 'start',
    textBaseline: 'alphabetic',
    lineCap: 'butt',
  };
  private saved: Style[] = [];
  private path: Point[][] = [];

  get strokeStyle(): string {
    return this.style.strokeStyle;
  }
  set strokeStyle(v: string) {
    this.style.strokeStyle = v;
  }
  get fillStyle(): string {
    return this.style.fillStyle;
  }
  set fillStyle(v: string) {
    this.style.fillStyle = v;
  }
  get lineWidth(): number {
    return this.style.lineWidth;
  }
  set lineWidth(v: number) {
    this.style.lineWidth = v;
  }
  get globalAlpha(): number {
    return this.style.globalAlpha;
  }
  set globalAlpha(v: number) {
    this.style.globalAlpha = v;
  }
  get font(): string {
    return this.style.font;
  }
  set font(v: string) {
    this.style.font = v;
  }
  get textAlign(): string {
    return this.style.textAlign;
  }
  set textAlign(v: string) {
    this.style.textAlign = v;
  }
  get textBaseline(): string {
    return this.style.textBaseline;
  }
  set textBaseline(v: string) {
    this.style.textBaseline = v;
  }
  get lineCap(): string {
    return this.style.lineCap;
  }
  set lineCap(v: string) {
    this.style.lineCap = v;
  }

  save(): void {
    this.saved.push({ ...this.style, dash: [...this.style.dash] });
  }
  restore(): void {
    const s = this.saved.pop();
    if (s) this.style = s;
  }
  setLineDash(d: number[]): void {
    this.style.dash = [...d];
  }
  getLineDash(): number[] {
    return [...this.style.dash];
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
      lineWidth: this.style.lineWidth,
      dash: [...this.style.dash],
      alpha: this.style.globalAlpha,
      cap: this.style.lineCap,
      path: this.path.map((p) => [...p]),
      ...extra,
    });
  }
  stroke(): void {
    this.record('stroke', this.style.strokeStyle);
  }
  fill(): void {
    this.record('fill', this.style.fillStyle);
  }
  fillRect(x: number, y: number, w: number, h: number): void {
    this.record('fillRect', this.style.fillStyle, { path: [], rect: [x, y, w, h] });
  }
  strokeRect(x: number, y: number, w: number, h: number): void {
    this.record('strokeRect', this.style.strokeStyle, { path: [], rect: [x, y, w, h] });
  }
  fillText(text: string, x: number, y: number): void {
    this.record('fillText', this.style.fillStyle, { path: [], text, at: [x, y], align: this.style.textAlign });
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
