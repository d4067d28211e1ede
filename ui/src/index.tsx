// The page's entry: its fonts and style sheet, then the start-up.
import '@fontsource/roboto/300.css';
import '@fontsource/roboto/400.css';
import '@fontsource/roboto/500.css';
import '@fontsource/roboto/700.css';
import './index.css';

import { startPage } from './startPage';

const root = document.getElementById('root');
if (!root) throw new Error('index.html has no element with id "root"');
void startPage(root);
