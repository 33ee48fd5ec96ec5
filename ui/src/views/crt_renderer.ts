// Turns the back end's decoded video signal into light on a tube, with WebGL 2. Per signal (and
// gamma) it makes each frame's light at twice the signal's rate, spread by the spot's width, and,
// when glow is wanted, the halation; per view it takes each canvas column's light of every line
// (the line light); each drawing is then one pass over the canvas that sums the lines' beams, lays
// the phosphor mask over them and adds the glow. crt_math holds the same formulas in doubles.

import { glslToLinear, glslToSrgb } from '../colour/srgb';
import {
  beamReach,
  blurWeights,
  defaultView,
  fineFactor,
  glowSigmaLines,
  glowSigmaPixels,
  halfBandTaps,
  lightSigma,
  maskAcross,
  maskDown,
  maxBeamLines,
  signalFrames,
  tubeNumbers,
  type CrtRect,
  type CrtSignalInfo,
  type TubeOptions,
} from './crt_math';

export interface CrtDrawResult {
  level: number;
  gain: number;
  transmission: number;
  view: CrtRect;
}

// How many passes of each kind ran, for the tests and the benchmark: `copy` counts the drawings
// that showed a kept frame of the crawl instead of a tube pass.
export interface CrtPassCounts {
  light: number;
  glow: number;
  line: number;
  tube: number;
  copy: number;
}

const vertexSource = `#version 300 es
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}`;

// What every fragment shader starts with; EIGHT_BIT targets hold v^(1/2.2).
function header(eightBit: boolean, defines = ''): string {
  return `#version 300 es
precision highp float;
precision highp int;
precision highp sampler2D;
precision highp sampler2DArray;
#define EIGHT_BIT ${eightBit ? 1 : 0}
${defines}
out vec4 color;
vec3 readTarget(vec3 v) {
#if EIGHT_BIT
  return pow(v, vec3(2.2));
#else
  return v;
#endif
}
vec3 writeTarget(vec3 v) {
#if EIGHT_BIT
  return pow(clamp(v, 0.0, 1.0), vec3(1.0 / 2.2));
#else
  return v;
#endif
}
`;
}

const lightSource = `
uniform sampler2DArray signal;
uniform int layer;
uniform int samples;
uniform vec4 taps;
uniform float power;
vec3 sig(int i, int r) {
  return texelFetch(signal, ivec3(clamp(i, 0, samples - 1), r, layer), 0).rgb;
}
${glslToLinear}
void main() {
  int j = int(gl_FragCoord.x);
  int r = int(gl_FragCoord.y);
  vec3 v;
  if ((j & 1) == 0) {
    v = sig(j >> 1, r);
  } else {
    int i = (j - 1) >> 1;
    v = taps.x * (sig(i, r) + sig(i + 1, r)) + taps.y * (sig(i - 1, r) + sig(i + 2, r))
      + taps.z * (sig(i - 2, r) + sig(i + 3, r)) + taps.w * (sig(i - 3, r) + sig(i + 4, r));
  }
  vec3 lin = toLinear(clamp(v, 0.0, 1.0));
  color = vec4(writeTarget(pow(max(lin, vec3(1e-30)), vec3(power))), 1.0);
}`;

const blurSource = `
uniform sampler2D source;
uniform ivec2 direction;
uniform int radius;
uniform float weights[64];
void main() {
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(source, 0) - 1;
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 64; i++) {
    if (i > 2 * radius) break;
    ivec2 q = clamp(p + direction * (i - radius), ivec2(0), last);
    sum += weights[i] * readTarget(texelFetch(source, q, 0).rgb);
  }
  color = vec4(writeTarget(sum), 1.0);
}`;

const downSource = `
uniform sampler2D light;
uniform int fine;
void main() {
  int p = int(gl_FragCoord.x);
  int r = int(gl_FragCoord.y);
  int last = textureSize(light, 0).x - 1;
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 64; i++) {
    if (i >= fine) break;
    sum += readTarget(texelFetch(light, ivec2(min(p * fine + i, last), r), 0).rgb);
  }
  color = vec4(writeTarget(sum / float(fine)), 1.0);
}`;

// Line light: the mean light of each line over each canvas column's footprint, with the square
// root of its brightest channel (the spot's growth) in alpha.
const lineSource = `
uniform sampler2D light;
uniform float viewX;
uniform float dx;
uniform float spp;
uniform float offset;
void main() {
  int c = int(gl_FragCoord.x);
  int k = int(gl_FragCoord.y);
  int last = textureSize(light, 0).x - 1;
  float xa = viewX + float(c) * dx;
  int n = clamp(int(ceil(dx * spp)), 1, 16);
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 16; i++) {
    if (i >= n) break;
    float x = xa + (float(i) + 0.5) / float(n) * dx;
    float t = 2.0 * (x * spp - offset);
    float t0 = floor(t);
    int i0 = int(clamp(t0, -1.0, float(last + 1)));
    vec3 a = readTarget(texelFetch(light, ivec2(clamp(i0, 0, last), k), 0).rgb);
    vec3 b = readTarget(texelFetch(light, ivec2(clamp(i0 + 1, 0, last), k), 0).rgb);
    sum += mix(a, b, t - t0);
  }
  vec3 l = sum / float(n);
  color = vec4(writeTarget(l), sqrt(clamp(max(l.r, max(l.g, l.b)), 0.0, 1.0)));
}`;

const tubeSource = `
uniform sampler2D lineA;
uniform sampler2D lineB;
uniform sampler2D glowA;
uniform sampler2D glowB;
uniform float share;
uniform vec4 view;
uniform vec2 canvas;
uniform int lines;
uniform float beam;
uniform float gain;
uniform float reach;
uniform sampler2D maskX;
uniform sampler2D maskY;
uniform float strength;
uniform float glow;
uniform float glowLevel;

float erf(float x) {
  float a = abs(x);
  float t = 1.0 / (1.0 + 0.3275911 * a);
  float poly = t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
  return sign(x) * (1.0 - poly * exp(-a * a));
}

float density(float d, float sigma) {
  return exp(-d * d / (2.0 * sigma * sigma)) / (sigma * 2.5066282746310002);
}

// The Gaussian's mass over [a, a + dy) (from the line's centre) over dy.
float mass(float a, float dy, float sigma) {
  float s = 1.0 / (sigma * 1.4142135623730951);
  return (erf((a + dy) * s) - erf(a * s)) * 0.5 / dy;
}

vec3 beams(sampler2D lineLight, int c, float ya, float dy) {
  int k0 = max(0, int(floor(ya - reach)));
  int k1 = min(min(lines - 1, int(floor(ya + dy + reach))), k0 + ${maxBeamLines - 1});
  vec3 sum = vec3(0.0);
  for (int i = 0; i < LINES; i++) {
    int k = k0 + i;
    if (k > k1) break;
    vec4 t = texelFetch(lineLight, ivec2(c, k), 0);
    float sigma = beam * (0.3 + 0.47 * t.a);
    float centre = float(k) + 0.5;
    // Which weight a line takes is settled per drawing where it can be: a branch per line costs
    // both ways on the CPU renderers.
#if WEIGHT == 1
    float w = density(ya + 0.5 * dy - centre, sigma);
#elif WEIGHT == 2
    float w = mass(ya - centre, dy, sigma);
#else
    float w = dy < 0.02 * sigma ? density(ya + 0.5 * dy - centre, sigma) : mass(ya - centre, dy, sigma);
#endif
    sum += readTarget(t.rgb) * w;
  }
  return sum * gain;
}

vec3 glowAt(sampler2D g, vec2 at) {
  return readTarget(texture(g, at / vec2(textureSize(g, 0))).rgb);
}

${glslToSrgb}

void main() {
  int c = int(gl_FragCoord.x);
  float row = canvas.y - 1.0 - floor(gl_FragCoord.y);
  float dx = view.z / canvas.x;
  float dy = view.w / canvas.y;
  float xa = view.x + float(c) * dx;
  float ya = view.y + row * dy;
  vec3 factor = vec3(1.0);
  if (strength > 0.0) {
    vec2 down = texelFetch(maskY, ivec2(int(row), 0), 0).rg;
    vec3 shares = texelFetch(maskX, ivec2(c, 0), 0).rgb * down.x + texelFetch(maskX, ivec2(c, 1), 0).rgb * down.y;
    factor = 1.0 - strength + strength * shares;
  }
  vec2 middle = vec2(xa + 0.5 * dx, ya + 0.5 * dy);
  vec3 light = beams(lineA, c, ya, dy) * factor;
  if (glow > 0.0) light = (1.0 - glow) * light + glow * glowLevel * glowAt(glowA, middle);
  if (share > 0.0) {
    vec3 second = beams(lineB, c, ya, dy) * factor;
    if (glow > 0.0) second = (1.0 - glow) * second + glow * glowLevel * glowAt(glowB, middle);
    light = (1.0 - share) * light + share * second;
  }
  color = vec4(toSrgb(clamp(light, 0.0, 1.0)), 1.0);
}`;

// The loop bounds the tube pass is compiled with; a drawing takes the smallest that holds its lines.
const lineBounds = [8, 16, 32, maxBeamLines];

// What a target holds: 8-bit encoded values, half floats, or floats (for the line light, which the
// tube pass reads most).
type TargetKind = 'rgba8' | 'rgba16f' | 'rgba32f';

interface Target {
  texture: WebGLTexture;
  framebuffer: WebGLFramebuffer;
  w: number;
  h: number;
  kind: TargetKind;
}

// A float texture the tube pass reads the mask's patterns from.
interface Table {
  texture: WebGLTexture;
  key: string;
}

interface Signal {
  values: Uint16Array;
  samples: number;
  lines: number;
  frames: number;
  info: CrtSignalInfo;
}

type Uniforms = Record<string, WebGLUniformLocation | null>;

interface Program {
  program: WebGLProgram;
  uniforms: Uniforms;
}

export interface CrtRendererHooks {
  // The context came back and everything was made again: draw again.
  restored?(): void;
}

export class CrtRenderer {
  private readonly gl: WebGL2RenderingContext;
  eightBit = false;
  private lineKind: TargetKind = 'rgba16f';
  private maskTables: (Table | null)[] = [null, null];
  readonly passes: CrtPassCounts = { light: 0, glow: 0, line: 0, tube: 0, copy: 0 };
  private lostFlag = false;
  private signal: Signal | null = null;
  private version = 0;
  private signalTexture: WebGLTexture | null = null;
  private vao: WebGLVertexArrayObject | null = null;
  private programs = new Map<string, Program>();
  private lightTargets: Target[] = [];
  private glowTargets: Target[] = [];
  private lineTargets: (Target | null)[] = [];
  private scratch: Target[] = [];
  private lightKey = '';
  private glowKey = '';
  private lineKeys: string[] = [];
  // A two-frame signal's drawings of each frame alone, kept with what they were drawn for: the
  // animated crawl alternates between them, and showing a kept one is a copy, not a tube pass.
  private shownFrames: ({ target: Target; key: string } | null)[] = [null, null];
  private readonly removers: (() => void)[] = [];

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly hooks: CrtRendererHooks = {},
  ) {
    let gl: WebGL2RenderingContext | null = null;
    try {
      // Kept drawing buffer: where the page isn't composited (WebKitGTK without a GPU), a canvas
      // whose buffer is swapped out at presentation shows each drawing only once the next one is
      // made, so a tube drawn once stayed black.
      gl = canvas.getContext('webgl2', {
        alpha: false,
        antialias: false,
        depth: false,
        stencil: false,
        premultipliedAlpha: false,
        preserveDrawingBuffer: true,
      });
    } catch {
      gl = null;
    }
    if (!gl) throw new Error('WebGL2 is not available');
    this.gl = gl;
    const lost = (e: Event) => {
      e.preventDefault();
      this.lostFlag = true;
    };
    const restored = () => {
      this.lostFlag = false;
      try {
        this.make();
        if (this.signal) this.upload(this.signal);
      } catch {
        // drawing reports what still fails
      }
      this.hooks.restored?.();
    };
    canvas.addEventListener('webglcontextlost', lost);
    canvas.addEventListener('webglcontextrestored', restored);
    this.removers.push(
      () => canvas.removeEventListener('webglcontextlost', lost),
      () => canvas.removeEventListener('webglcontextrestored', restored),
    );
    this.make();
  }

  get lost(): boolean {
    return this.lostFlag || this.gl.isContextLost();
  }

  get hasSignal(): boolean {
    return this.signal !== null;
  }

  get signalInfo(): CrtSignalInfo | null {
    return this.signal?.info ?? null;
  }

  get frames(): number {
    return this.signal?.frames ?? 0;
  }

  // The context's state made afresh: precision, the shared triangle, no programs or targets yet.
  private make(): void {
    const gl = this.gl;
    this.programs.clear();
    this.lightTargets = [];
    this.glowTargets = [];
    this.lineTargets = [];
    this.scratch = [];
    this.lineKeys = [];
    this.shownFrames = [null, null];
    this.lightKey = '';
    this.glowKey = '';
    this.signalTexture = null;
    this.maskTables = [null, null];
    this.vao = gl.createVertexArray();
    const floats = gl.getExtension('EXT_color_buffer_float') !== null;
    const halves = floats || gl.getExtension('EXT_color_buffer_half_float') !== null;
    this.eightBit = !(halves && this.renders('rgba16f'));
    this.lineKind = this.eightBit ? 'rgba8' : floats && this.renders('rgba32f') ? 'rgba32f' : 'rgba16f';
  }

  // Whether a 4 × 4 target of this kind is complete here.
  private renders(kind: TargetKind): boolean {
    const t = this.target(4, 4, kind);
    if (!t) return false;
    const complete = this.complete(t);
    this.free(t);
    return complete;
  }

  private complete(t: Target): boolean {
    const gl = this.gl;
    gl.bindFramebuffer(gl.FRAMEBUFFER, t.framebuffer);
    const status = gl.checkFramebufferStatus(gl.FRAMEBUFFER);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    return status === gl.FRAMEBUFFER_COMPLETE;
  }

  private target(w: number, h: number, kind: TargetKind = this.eightBit ? 'rgba8' : 'rgba16f'): Target | null {
    const gl = this.gl;
    const texture = gl.createTexture();
    const framebuffer = gl.createFramebuffer();
    if (!texture || !framebuffer) return null;
    gl.bindTexture(gl.TEXTURE_2D, texture);
    if (kind === 'rgba8') gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
    else if (kind === 'rgba16f') gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA16F, w, h, 0, gl.RGBA, gl.HALF_FLOAT, null);
    else gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, w, h, 0, gl.RGBA, gl.FLOAT, null);
    // Floats aren't filtered; they are read texel by texel.
    const filter = kind === 'rgba32f' ? gl.NEAREST : gl.LINEAR;
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, filter);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filter);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.bindTexture(gl.TEXTURE_2D, null);
    gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    return { texture, framebuffer, w, h, kind };
  }

  // A target of this size and kind, made when it is missing or another.
  private sized(t: Target | null | undefined, w: number, h: number, kind?: TargetKind): Target {
    const want = kind ?? (this.eightBit ? 'rgba8' : 'rgba16f');
    if (t && t.w === w && t.h === h && t.kind === want) return t;
    if (t) this.free(t);
    const made = this.target(w, h, want);
    if (!made) throw new Error(this.lost ? 'the WebGL context is lost' : `CRT target: a ${w} x ${h} target couldn't be made`);
    return made;
  }

  private free(t: Target): void {
    this.gl.deleteFramebuffer(t.framebuffer);
    this.gl.deleteTexture(t.texture);
  }

  private compile(type: number, source: string): WebGLShader {
    const gl = this.gl;
    const shader = gl.createShader(type);
    if (!shader) throw new Error(`CRT shader: ${this.lost ? 'the WebGL context is lost' : 'no shader could be made'}`);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS) && !this.lost) {
      const log = gl.getShaderInfoLog(shader) ?? '';
      gl.deleteShader(shader);
      throw new Error(`CRT shader: ${log}`);
    }
    return shader;
  }

  private program(key: string, source: () => string, names: string[]): Program {
    const kept = this.programs.get(key);
    if (kept) return kept;
    const gl = this.gl;
    const vs = this.compile(gl.VERTEX_SHADER, vertexSource);
    const fs = this.compile(gl.FRAGMENT_SHADER, source());
    const program = gl.createProgram();
    if (!program) throw new Error(`CRT program: ${this.lost ? 'the WebGL context is lost' : 'no program could be made'}`);
    gl.attachShader(program, vs);
    gl.attachShader(program, fs);
    gl.linkProgram(program);
    gl.deleteShader(vs);
    gl.deleteShader(fs);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS) && !this.lost) {
      const log = gl.getProgramInfoLog(program) ?? '';
      gl.deleteProgram(program);
      throw new Error(`CRT program: ${log}`);
    }
    const uniforms: Uniforms = {};
    for (const name of names) uniforms[name] = gl.getUniformLocation(program, name);
    const made = { program, uniforms };
    this.programs.set(key, made);
    return made;
  }

  // Takes a signal of half floats: R, G, B a sample, samples a line, lines a frame, frame after frame.
  setSignal(values: Uint16Array, samples: number, lines: number, info: CrtSignalInfo): void {
    const frames = signalFrames(values.length, samples, lines);
    if (typeof frames === 'string') throw new Error(frames);
    const max: unknown = this.gl.getParameter(this.gl.MAX_TEXTURE_SIZE);
    if (typeof max === 'number' && 2 * samples > max)
      throw new Error(`signal: ${2 * samples} fine samples a line are more than this GPU's ${max}`);
    const signal = { values, samples, lines, frames, info: { ...info, samples, lines } };
    this.signal = signal;
    this.version += 1;
    if (!this.lost) this.upload(signal);
  }

  private upload(s: Signal): void {
    const gl = this.gl;
    if (this.signalTexture) gl.deleteTexture(this.signalTexture);
    this.signalTexture = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D_ARRAY, this.signalTexture);
    // A line of 1845 × 6 bytes is no multiple of 4.
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    gl.texImage3D(gl.TEXTURE_2D_ARRAY, 0, gl.RGB16F, s.samples, s.lines, s.frames, 0, gl.RGB, gl.HALF_FLOAT, s.values);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
    gl.texParameteri(gl.TEXTURE_2D_ARRAY, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D_ARRAY, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D_ARRAY, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D_ARRAY, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
    gl.bindTexture(gl.TEXTURE_2D_ARRAY, null);
    this.lightKey = '';
    this.glowKey = '';
    this.lineKeys = [];
  }

  // The view the tube shows by default: the screen less the overscan on each side.
  fitView(overscan: number): CrtRect {
    const s = this.signal;
    if (!s) throw new Error('no signal yet: setSignal() first');
    return defaultView(s.info, overscan);
  }

  private bindTexture(unit: number, target: number, texture: WebGLTexture | null): void {
    const gl = this.gl;
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(target, texture);
  }

  private drawInto(t: Target | null, w: number, h: number): void {
    const gl = this.gl;
    gl.bindFramebuffer(gl.FRAMEBUFFER, t ? t.framebuffer : null);
    gl.viewport(0, 0, w, h);
    gl.bindVertexArray(this.vao);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    gl.bindVertexArray(null);
  }

  private blur(source: Target, into: Target, direction: [number, number], sigma: number): void {
    const gl = this.gl;
    const weights = blurWeights(sigma);
    const radius = (weights.length - 1) / 2;
    if (radius > 31) throw new Error(`CRT blur: a spread of ${sigma.toFixed(1)} is too wide`);
    const p = this.program('blur', () => header(this.eightBit) + blurSource, ['source', 'direction', 'radius', 'weights']);
    gl.useProgram(p.program);
    this.bindTexture(0, gl.TEXTURE_2D, source.texture);
    gl.uniform1i(p.uniforms.source, 0);
    gl.uniform2i(p.uniforms.direction, direction[0], direction[1]);
    gl.uniform1i(p.uniforms.radius, radius);
    const padded = new Float32Array(64);
    padded.set(weights);
    gl.uniform1fv(p.uniforms.weights, padded);
    this.drawInto(into, into.w, into.h);
  }

  // Each frame's light (and glow when wanted), made again only when the signal or gamma changed.
  private prepare(s: Signal, gamma: number, glow: boolean): void {
    const gl = this.gl;
    const key = `${this.version}:${gamma}`;
    const fine = 2 * s.samples;
    if (this.lightKey !== key) {
      const p = this.program('light', () => header(this.eightBit) + lightSource, ['signal', 'layer', 'samples', 'taps', 'power']);
      this.scratch[0] = this.sized(this.scratch[0], fine, s.lines);
      for (let f = 0; f < s.frames; f++) {
        this.lightTargets[f] = this.sized(this.lightTargets[f], fine, s.lines);
        gl.useProgram(p.program);
        this.bindTexture(0, gl.TEXTURE_2D_ARRAY, this.signalTexture);
        gl.uniform1i(p.uniforms.signal, 0);
        gl.uniform1i(p.uniforms.layer, f);
        gl.uniform1i(p.uniforms.samples, s.samples);
        gl.uniform4fv(p.uniforms.taps, halfBandTaps());
        gl.uniform1f(p.uniforms.power, gamma / 2.2);
        this.drawInto(this.scratch[0], fine, s.lines);
        this.blur(this.scratch[0], this.lightTargets[f], [1, 0], lightSigma(s.info));
        this.passes.light += 1;
      }
      this.lightTargets.length = s.frames;
      this.lightKey = key;
      this.glowKey = '';
      this.lineKeys = [];
    }
    if (glow && this.glowKey !== key) {
      const w = s.info.screenW;
      const p = this.program('down', () => header(this.eightBit) + downSource, ['light', 'fine']);
      this.scratch[1] = this.sized(this.scratch[1], w, s.lines);
      this.scratch[2] = this.sized(this.scratch[2], w, s.lines);
      for (let f = 0; f < s.frames; f++) {
        this.glowTargets[f] = this.sized(this.glowTargets[f], w, s.lines);
        gl.useProgram(p.program);
        this.bindTexture(0, gl.TEXTURE_2D, this.lightTargets[f].texture);
        gl.uniform1i(p.uniforms.light, 0);
        gl.uniform1i(p.uniforms.fine, fineFactor(s.info.samplesPerPixel));
        this.drawInto(this.scratch[1], w, s.lines);
        this.blur(this.scratch[1], this.scratch[2], [1, 0], glowSigmaPixels(s.info.pixelAspect));
        this.blur(this.scratch[2], this.glowTargets[f], [0, 1], glowSigmaLines);
        this.passes.glow += 1;
      }
      this.glowTargets.length = s.frames;
      this.glowKey = key;
    }
  }

  // The line light of a frame for the view's columns, made again when the light or the columns moved.
  private lineLight(s: Signal, f: number, view: CrtRect, width: number): Target {
    const dx = view.w / width;
    const key = `${this.lightKey}:${view.x}:${dx}:${width}`;
    const kept = this.lineTargets[f];
    if (kept && this.lineKeys[f] === key) return kept;
    const gl = this.gl;
    const t = this.sized(kept, width, s.lines, this.lineKind);
    this.lineTargets[f] = t;
    const p = this.program('line', () => header(this.eightBit) + lineSource, ['light', 'viewX', 'dx', 'spp', 'offset']);
    gl.useProgram(p.program);
    this.bindTexture(0, gl.TEXTURE_2D, this.lightTargets[f].texture);
    gl.uniform1i(p.uniforms.light, 0);
    gl.uniform1f(p.uniforms.viewX, view.x);
    gl.uniform1f(p.uniforms.dx, dx);
    gl.uniform1f(p.uniforms.spp, s.info.samplesPerPixel);
    gl.uniform1f(p.uniforms.offset, s.info.sampleOffset);
    this.drawInto(t, width, s.lines);
    this.lineKeys[f] = key;
    this.passes.line += 1;
    return t;
  }

  // A float table (w × h RGBA) made again when its key changes.
  private table(slot: 0 | 1, key: string, w: number, h: number, fill: () => Float32Array): WebGLTexture {
    const gl = this.gl;
    const kept = this.maskTables[slot];
    if (kept && kept.key === key) return kept.texture;
    const texture = kept?.texture ?? gl.createTexture();
    if (!texture) throw new Error('CRT mask: no texture could be made');
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA32F, w, h, 0, gl.RGBA, gl.FLOAT, fill());
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.bindTexture(gl.TEXTURE_2D, null);
    this.maskTables[slot] = { texture, key };
    return texture;
  }

  // The mask's patterns for the view, worked out in doubles: across, a column's share of each
  // colour for each row of openings (two texture rows); down, a canvas row's share of each row of
  // openings.
  private maskPatterns(info: CrtSignalInfo, o: TubeOptions, period: number, view: CrtRect, width: number, height: number): [WebGLTexture, WebGLTexture] {
    const pa = info.pixelAspect;
    const dx = view.w / width;
    const dy = view.h / height;
    const across = this.table(0, `${o.mask}:${period}:${pa}:${view.x}:${dx}:${width}`, width, 2, () => {
      const data = new Float32Array(width * 2 * 4);
      for (let c = 0; c < width; c++) {
        const xa = (view.x + c * dx) * pa;
        const a = maskAcross(o.mask, xa, xa + dx * pa, period);
        for (let r = 0; r < 2; r++) data.set(a[r], (r * width + c) * 4);
      }
      return data;
    });
    const down = this.table(1, `${o.mask}:${period}:${view.y}:${dy}:${height}`, height, 1, () => {
      const data = new Float32Array(height * 4);
      for (let y = 0; y < height; y++) {
        const ya = view.y + y * dy;
        data.set(maskDown(o.mask, ya, ya + dy, period), y * 4);
      }
      return data;
    });
    return [across, down];
  }

  // Draws the tube over the whole canvas; nothing is drawn while the context is lost or the canvas
  // has no size, but the numbers are still given.
  render(options: TubeOptions): CrtDrawResult {
    const s = this.signal;
    if (!s) throw new Error('no signal yet: setSignal() first');
    const view = options.view ?? defaultView(s.info, options.overscan);
    const numbers = tubeNumbers(s.info, options);
    const result = { level: numbers.level, gain: numbers.gain, transmission: numbers.transmission, view };
    const width = this.canvas.width;
    const height = this.canvas.height;
    if (this.lost || width <= 0 || height <= 0 || !(view.w > 0) || !(view.h > 0)) return result;
    const gl = this.gl;
    const glow = options.glow > 0;
    this.prepare(s, options.gamma, glow);
    const second = s.frames >= 2 && options.frame >= 1;
    const share = s.frames >= 2 && !second && options.frame > 0 ? options.frame : 0;
    const first = second ? 1 : 0;
    // One frame of two alone: drawn into a target kept for it, then copied to the canvas.
    const kept = s.frames >= 2 && share === 0;
    const key = kept
      ? [this.lightKey, glow ? this.glowKey : '', options.mask, options.maskStrength, options.maskPitch, options.beam, options.glow,
          options.overscan, view.x, view.y, view.w, view.h, width, height].join(':')
      : '';
    const shown = this.shownFrames[first];
    if (kept && shown && shown.key === key && shown.target.w === width && shown.target.h === height) {
      this.copyToCanvas(shown.target);
      this.passes.copy += 1;
      return result;
    }
    // Made before the tube's textures are bound: making a texture rebinds the active unit.
    const into = kept ? this.sized(shown?.target, width, height, 'rgba8') : null;
    // Its key once it is drawn.
    if (into) this.shownFrames[first] = { target: into, key: '' };
    const lineA = this.lineLight(s, first, view, width);
    const lineB = share > 0 ? this.lineLight(s, 1, view, width) : lineA;
    const glowA = glow ? this.glowTargets[first] : lineA;
    const glowB = glow && share > 0 ? this.glowTargets[1] : glowA;
    const dy = view.h / height;
    const needed = Math.ceil(dy + 2 * beamReach(options.beam)) + 2;
    const bound = lineBounds.find((b) => b >= needed) ?? maxBeamLines;
    // The spot's sigma lies between 0.3 and 0.77 beams: every line takes the mass (2), every line
    // the density (1), or each decides (0).
    const weight = dy >= 0.02 * options.beam * 0.77 ? 2 : dy < 0.02 * options.beam * 0.3 ? 1 : 0;
    const names = ['lineA', 'lineB', 'glowA', 'glowB', 'maskX', 'maskY', 'share', 'view', 'canvas', 'lines', 'beam', 'gain',
      'reach', 'strength', 'glow', 'glowLevel'];
    const p = this.program(`tube${bound}:${weight}`, () => header(this.eightBit, `#define LINES ${bound}\n#define WEIGHT ${weight}`) + tubeSource, names);
    const u = p.uniforms;
    gl.useProgram(p.program);
    const [maskX, maskY] = numbers.strength > 0 ? this.maskPatterns(s.info, options, numbers.period, view, width, height) : [lineA.texture, lineA.texture];
    const textures: [string, WebGLTexture][] = [
      ['lineA', lineA.texture],
      ['lineB', lineB.texture],
      ['glowA', glowA.texture],
      ['glowB', glowB.texture],
      ['maskX', maskX],
      ['maskY', maskY],
    ];
    textures.forEach(([name, t], unit) => {
      this.bindTexture(unit, gl.TEXTURE_2D, t);
      gl.uniform1i(u[name], unit);
    });
    gl.uniform1f(u.share, share);
    gl.uniform4f(u.view, view.x, view.y, view.w, view.h);
    gl.uniform2f(u.canvas, width, height);
    gl.uniform1i(u.lines, s.lines);
    gl.uniform1f(u.beam, options.beam);
    gl.uniform1f(u.gain, numbers.gain);
    gl.uniform1f(u.reach, numbers.reach);
    gl.uniform1f(u.strength, numbers.strength);
    gl.uniform1f(u.glow, glow ? options.glow : 0);
    gl.uniform1f(u.glowLevel, numbers.gain * numbers.transmission);
    gl.disable(gl.BLEND);
    this.drawInto(into, width, height);
    this.passes.tube += 1;
    for (let unit = 0; unit < textures.length; unit++) this.bindTexture(unit, gl.TEXTURE_2D, null);
    if (into) {
      this.shownFrames[first] = { target: into, key };
      this.copyToCanvas(into);
    }
    return result;
  }

  private copyToCanvas(t: Target): void {
    const gl = this.gl;
    gl.bindFramebuffer(gl.READ_FRAMEBUFFER, t.framebuffer);
    gl.bindFramebuffer(gl.DRAW_FRAMEBUFFER, null);
    gl.blitFramebuffer(0, 0, t.w, t.h, 0, 0, t.w, t.h, gl.COLOR_BUFFER_BIT, gl.NEAREST);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
  }

  // The canvas's pixels at points (column, row from the top) as drawn last: valid in the same task
  // as the drawing, before the page is composited.
  readPixels(points: [number, number][]): [number, number, number][] {
    const gl = this.gl;
    const out: [number, number, number][] = [];
    const px = new Uint8Array(4);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    for (const [x, y] of points) {
      gl.readPixels(x, this.canvas.height - 1 - y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);
      out.push([px[0], px[1], px[2]]);
    }
    return out;
  }

  dispose(): void {
    for (const remove of this.removers) remove();
    const gl = this.gl;
    if (!gl.isContextLost()) {
      const shown = this.shownFrames.map((f) => f?.target ?? null);
      for (const t of [...this.lightTargets, ...this.glowTargets, ...this.scratch, ...this.lineTargets, ...shown]) if (t) this.free(t);
      for (const p of this.programs.values()) gl.deleteProgram(p.program);
      for (const t of this.maskTables) if (t) gl.deleteTexture(t.texture);
      if (this.signalTexture) gl.deleteTexture(this.signalTexture);
      if (this.vao) gl.deleteVertexArray(this.vao);
    }
    this.lightTargets = [];
    this.glowTargets = [];
    this.scratch = [];
    this.lineTargets = [];
    this.shownFrames = [null, null];
    this.programs.clear();
    this.maskTables = [null, null];
    this.signalTexture = null;
    this.signal = null;
  }
}
