// The shared page module: what the desktop pages and the phone web app share.
export {
  setPlatform,
  platform,
  isMac,
  pathsIgnoreCase,
  anyCommandKey,
  primaryKey,
  keyText,
  trashName,
  fileManagerName,
  clipboardHint,
  dictationHint,
} from './platform.js';
export { loadModule, PRELOAD_ERROR_EVENT } from './loader.js';
export { THEMES, DEFAULT_THEME, SYSTEM_THEME, resolveTheme, themeVars, terminalTheme, TERMINAL_MIN_CONTRAST } from './themes.js';
export { html, raw, render, join } from './html.js';
export { miniMarkdown } from './markdown.js';
export { splitLinks, resolveDocLink, resolveDocImage } from './links.js';
export { splitMatches, headingIds, matchBlock } from './text.js';
export { formatSize, timeAgo, countdown, formatPairCode, isRecent } from './formats.js';
export { clockTime, dayAndTime, dayHeading, shortWeekday, money, duration, shortName } from './times.js';
export {
  baseName,
  dirName,
  isMarkdownPath,
  samePath,
  fileTree,
  filterByPath,
  expandAllPaths,
  groupByRoot,
  sortPlaces,
  filterRepos,
} from './paths.js';
export {
  sessionRows,
  pastRows,
  statusGroups,
  workspaceGroups,
  filterRows,
  needsCount,
  STATUS_LABELS,
} from './rows.js';
export {
  LEVEL_TEXTS,
  phoneSetupSteps,
  phoneDidText,
  alsoOpenText,
  phonePrefs,
  PHONE_FONT_SIZES,
  withPhotoLines,
} from './phone.js';
