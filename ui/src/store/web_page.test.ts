import { afterEach, describe, expect, it, vi } from 'vitest';
import { helpPage, openWebPage, productPage } from './web_page';

afterEach(() => vi.unstubAllGlobals());

describe('openWebPage', () => {
  it('opens a new tab with no way back in a browser', async () => {
    const open = vi.fn();
    vi.stubGlobal('window', { open });
    await openWebPage(helpPage);
    expect(open).toHaveBeenCalledWith('https://vardello.org/help', '_blank', 'noopener,noreferrer');
  });

  it("asks the shell's opener inside the shell", async () => {
    vi.stubGlobal('__vardelloShell', { label: 'main', attach() {} });
    const fetchMock = vi.fn(async () => new Response('{"ok":null}'));
    vi.stubGlobal('fetch', fetchMock);
    await openWebPage(productPage);
    const [url, init] = fetchMock.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe('/shell');
    expect((init.headers as Record<string, string>)['x-op']).toBe('open_url');
    expect(JSON.parse(init.body as string)).toEqual({ url: 'https://vardello.org/' });
  });
});
