// Before the browser tests: the test page, built once. A build tree builds it as one of its
// targets and names the folder in VARDELLO_TEST_PAGE (so the many test files CTest runs one by one
// don't each build it again); without it the page is built into a temporary folder.

import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TestProject } from 'vitest/node';
import { buildTestPage } from './test_page';

declare module 'vitest' {
  export interface ProvidedContext {
    testPageDir: string;
  }
}

export default async function setup(project: TestProject) {
  const built = process.env.VARDELLO_TEST_PAGE;
  if (built) {
    if (!existsSync(join(built, 'index.html'))) throw new Error(`VARDELLO_TEST_PAGE names ${built}, which holds no built page`);
    project.provide('testPageDir', built);
    return;
  }
  const dir = await mkdtemp(join(tmpdir(), 'vardello-testpage-'));
  await buildTestPage(dir);
  project.provide('testPageDir', dir);
  return async () => {
    await rm(dir, { recursive: true, force: true });
  };
}
