import { describe, expect, it } from 'vitest';
import { readPageQuery } from './query';

describe('readPageQuery', () => {
  it.each([
    ['', { preview: false, apiPort: 1430, mac: false }],
    ['?preview=1', { preview: true, apiPort: 1430, mac: false }],
    ['?preview=true', { preview: false, apiPort: 1430, mac: false }],
    ['?api=0', { preview: false, apiPort: 1430, mac: false }],
    ['?api=abc', { preview: false, apiPort: 1430, mac: false }],
    ['?api=', { preview: false, apiPort: 1430, mac: false }],
    ['?api=45123&mac', { preview: false, apiPort: 45123, mac: true }],
    ['?preview=1&api=1431', { preview: true, apiPort: 1431, mac: false }],
  ])('%s', (search, expected) => {
    expect(readPageQuery(search)).toEqual(expected);
  });
});
