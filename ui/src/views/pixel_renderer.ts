// Draws the picture at zoom factors that are not whole numbers of device pixels: each device
// pixel gets the linear-light average of the picture pixels its footprint covers, weighted by
// area, so every picture pixel's edges stay where they belong. WebGL 2 on an offscreen canvas of
// its own; without WebGL 2 (or after a lost context) it reports itself unavailable and the view
// falls back to plain scaling.

import { glslToLinear, glslToSrgb } from '../colour/srgb';
import type { DeviceGeometry } from './geometry';

const vertexSource = `#version 300 es
void main() {
  // one triangle that covers the whole view
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}`;

const fragmentSource = `#version 300 es
precision highp float;
precision highp int;
uniform highp sampler2D picture;
uniform vec2 origin;
uniform vec2 size;
uniform vec2 pictureSize;
uniform float viewHeight;
out vec4 color;

${glslToLinear}
${glslToSrgb}

void main() {
  vec2 pixel = vec2(floor(gl_FragCoord.x), viewHeight - 1.0 - floor(gl_FragCoord.y));
  vec2 a0 = (pixel - origin) / size;
  vec2 b0 = (pixel + 1.0 - origin) / size;
  vec2 a = clamp(a0, vec2(0.0), pictureSize);
  vec2 b = clamp(b0, vec2(0.0), pictureSize);
  if (b.x <= a.x || b.y <= a.y) {
    color = vec4(0.0);
    return;
  }
  int x0 = int(floor(a.x));
  int y0 = int(floor(a.y));
  vec3 sum = vec3(0.0);
  float area = 0.0;
  for (int j = 0; j < 16; j++) {
    float ty = float(y0 + j);
    if (ty >= b.y) break;
    float hy = min(b.y, ty + 1.0) - max(a.y, ty);
    for (int i = 0; i < 16; i++) {
      float tx = float(x0 + i);
      if (tx >= b.x) break;
      float wx = min(b.x, tx + 1.0) - max(a.x, tx);
      vec3 c = texelFetch(picture, ivec2(x0 + i, y0 + j), 0).rgb;
      sum += toLinear(c) * (wx * hy);
      area += wx * hy;
    }
  }
  float coverage = clamp(area / ((b0.x - a0.x) * (b0.y - a0.y)), 0.0, 1.0);
  color = vec4(toSrgb(sum / area) * coverage, coverage);
}`;

export interface PixelRenderer {
  available(): boolean;
  // The picture drawn at the device geometry on a canvas of the device size; null when unavailable.
  render(
    picture: TexImageSource & { width: number; height: number },
    frame: number,
    geometry: DeviceGeometry,
    device: [number, number],
  ): HTMLCanvasElement | null;
}

function compile(gl: WebGL2RenderingContext, type: number, source: string): WebGLShader | null {
  const shader = gl.createShader(type);
  if (!shader) return null;
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  return gl.getShaderParameter(shader, gl.COMPILE_STATUS) ? shader : null;
}

// Made once per view; null when the page has no WebGL 2.
export function createPixelRenderer(doc: Document = document): PixelRenderer | null {
  const canvas = doc.createElement('canvas');
  let gl: WebGL2RenderingContext | null = null;
  try {
    gl = canvas.getContext('webgl2', {
      alpha: true,
      premultipliedAlpha: true,
      antialias: false,
      depth: false,
      stencil: false,
      preserveDrawingBuffer: true,
    });
  } catch {
    gl = null;
  }
  if (!gl) return null;
  const vs = compile(gl, gl.VERTEX_SHADER, vertexSource);
  const fs = compile(gl, gl.FRAGMENT_SHADER, fragmentSource);
  const program = gl.createProgram();
  if (!vs || !fs || !program) return null;
  gl.attachShader(program, vs);
  gl.attachShader(program, fs);
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
  const texture = gl.createTexture();
  const vao = gl.createVertexArray();
  if (!texture || !vao) return null;
  const where = (name: string) => gl.getUniformLocation(program, name);
  const uniforms = {
    picture: where('picture'),
    origin: where('origin'),
    size: where('size'),
    pictureSize: where('pictureSize'),
    viewHeight: where('viewHeight'),
  };
  let lost = false;
  canvas.addEventListener('webglcontextlost', (e) => {
    e.preventDefault();
    lost = true;
  });
  let uploaded = -1;
  let uploadedSource: unknown = null;

  return {
    available: () => !lost && !gl.isContextLost(),
    render(picture, frame, geometry, device) {
      if (lost || gl.isContextLost()) return null;
      if (canvas.width !== device[0]) canvas.width = device[0];
      if (canvas.height !== device[1]) canvas.height = device[1];
      gl.viewport(0, 0, device[0], device[1]);
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, texture);
      if (frame !== uploaded || picture !== uploadedSource) {
        gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, false);
        gl.pixelStorei(gl.UNPACK_PREMULTIPLY_ALPHA_WEBGL, false);
        gl.pixelStorei(gl.UNPACK_COLORSPACE_CONVERSION_WEBGL, gl.NONE);
        gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, picture);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
        gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
        uploaded = frame;
        uploadedSource = picture;
      }
      gl.useProgram(program);
      gl.uniform1i(uniforms.picture, 0);
      gl.uniform2f(uniforms.origin, geometry.ox, geometry.oy);
      gl.uniform2f(uniforms.size, geometry.dx, geometry.dy);
      gl.uniform2f(uniforms.pictureSize, picture.width, picture.height);
      gl.uniform1f(uniforms.viewHeight, device[1]);
      gl.disable(gl.BLEND);
      gl.clearColor(0, 0, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT);
      gl.bindVertexArray(vao);
      gl.drawArrays(gl.TRIANGLES, 0, 3);
      gl.bindVertexArray(null);
      return canvas;
    },
  };
}
