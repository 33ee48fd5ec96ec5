import { describe, expect, it } from 'vitest';
import { auditHtml, auditScript, auditStyle } from './bundle_audit.mjs';

describe('bundle audit', () => {
  it.each([
    ['<script type="module" src="/assets/index.js"></script>', []],
    ['<script>alert(1)</script>', ['index.html has an inline script.']],
    ['<script type="module">import "/a.js"</script>', ['index.html has an inline script.']],
    ['<script src="/a.js">x()</script>', ['index.html has an inline script.']],
    ['<body onload="go()">', ['index.html has an inline event handler.']],
  ])('html %s', (html, found) => {
    expect(auditHtml('index.html', html)).toEqual(found);
  });

  it.each([
    ['const a = 1; x.evaluate(b);', []],
    ['window.eval("1")', ['a.js calls eval(.']],
    ['eval("1")', ['a.js calls eval(.']],
    ['f = new Function("return 1")', ['a.js calls new Function(.']],
  ])('script %s', (js, found) => {
    expect(auditScript('a.js', js)).toEqual(found);
  });

  it.each([
    ['@font-face{font-family:a;src:url(/assets/a.woff2)}', []],
    ['@font-face{font-family:a;src:url("data:font/woff2;base64,AAA")}', ['a.css carries a font as a data: address.']],
    ['@font-face{src:url(data:application/octet-stream;base64,AAA)}', ['a.css carries a font as a data: address.']],
    ['.x{background:url(data:image/png;base64,AAA)}', []],
  ])('style %s', (css, found) => {
    expect(auditStyle('a.css', css)).toEqual(found);
  });
});
