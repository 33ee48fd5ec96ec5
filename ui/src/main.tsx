// One page, two applications: the preview window's page carries "preview=1".

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from './app/AppRoot';
import { PreviewApp } from './app/PreviewApp';
import { readPageQuery } from './page/query';
import './styles.css';

const query = readPageQuery(location.search);
const root = document.getElementById('root');
if (root)
  createRoot(root).render(<StrictMode>{query.preview ? <PreviewApp /> : <AppRoot />}</StrictMode>);
