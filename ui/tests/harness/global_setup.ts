// Before the browser tests: the test page is built once into a temporary folder.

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
  const dir = await mkdtemp(join(tmpdir(), 'vardello-testpage-'));
  await buildTestPage(dir);
  project.provide('testPageDir', dir);
  return async () => {
    await rm(dir, { recursive: true, force: true });
  };
}
