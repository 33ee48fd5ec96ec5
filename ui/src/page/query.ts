// The page's own query: which application to mount and how to reach the back end in a browser.

export interface PageQuery {
  // "preview=1": the preview window's application.
  preview: boolean;
  // The browser mode's server port ("api"); 1430 when absent, zero or not a number.
  apiPort: number;
  // "mac" present: key names as on a Mac.
  mac: boolean;
}

export const defaultApiPort = 1430;

export function readPageQuery(search: string): PageQuery {
  const params = new URLSearchParams(search);
  const api = params.get('api');
  const port = api === null ? NaN : Number(api);
  return {
    preview: params.get('preview') === '1',
    apiPort: Number.isFinite(port) && port !== 0 ? port : defaultApiPort,
    mac: params.has('mac'),
  };
}
