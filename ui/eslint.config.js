// ESLint: typescript-eslint's recommended rules with type information, and React's rules of hooks.
// Run by the test command (ctest ui_lint) and by `npm run lint`; formatting is not its business.

import { fileURLToPath } from 'node:url';
import js from '@eslint/js';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  // commands.ts is generated from the commands' schema at every build.
  { ignores: ['dist/', 'node_modules/', 'src/protocol/commands.ts'] },
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: fileURLToPath(new URL('.', import.meta.url)) },
    },
  },
  { plugins: { 'react-hooks': reactHooks }, rules: reactHooks.configs.recommended.rules },
  {
    // A leading underscore names a parameter or binding that is there only for its place.
    rules: {
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_' },
      ],
    },
  },
  {
    // The page reads no value as a type it hasn't checked: replies go through the decoders
    // generated from the schema, everything else through checks of its own.
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/**/*.test.ts', 'src/testing/**'],
    rules: { '@typescript-eslint/consistent-type-assertions': ['error', { assertionStyle: 'never' }] },
  },
  {
    // Tests may assert the types of their own stand-ins, never a reply's: that goes through the
    // schema's decoders (the fake back end's argsOf for what the page sent).
    files: ['src/**/*.test.ts', 'src/testing/**', 'tests/**/*.ts'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: "TSAsExpression:has(MemberExpression[property.name=/^(json|args|reply)$/])",
          message: 'Read replies and sent arguments through their decoders, not with a type assertion.',
        },
      ],
    },
  },
  {
    // Tests stand in for asynchronous interfaces with functions that needn't wait for anything.
    files: ['**/*.test.ts', 'src/testing/**', 'tests/**/*.ts'],
    rules: { '@typescript-eslint/require-await': 'off' },
  },
  {
    // The browser tests reach into the page through its debugging globals, which have no types there.
    files: ['tests/**/*.ts'],
    rules: {
      '@typescript-eslint/no-explicit-any': 'off',
      '@typescript-eslint/no-unsafe-member-access': 'off',
      '@typescript-eslint/no-unsafe-call': 'off',
      '@typescript-eslint/no-unsafe-return': 'off',
      '@typescript-eslint/no-unsafe-assignment': 'off',
      '@typescript-eslint/no-unsafe-argument': 'off',
    },
  },
  {
    // Plain JavaScript (the scripts, this file) is linted without types.
    files: ['**/*.{js,mjs}'],
    ...tseslint.configs.disableTypeChecked,
    languageOptions: {
      ...tseslint.configs.disableTypeChecked.languageOptions,
      globals: { console: 'readonly', process: 'readonly', URL: 'readonly' },
    },
  },
);
