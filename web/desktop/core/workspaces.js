// Finding workspaces when the page has none: the folders of past sessions and of Claude
// Code's projects, without temporary folders, duplicates and folders inside another.
import { isAtOrInside, pathKey } from './paths.js';

export function seedRoots(pastSessions, projectFolders) {
  const folders = [
    ...(Array.isArray(pastSessions) ? pastSessions.map((session) => session?.cwd) : []),
    ...(Array.isArray(projectFolders) ? projectFolders.map((folder) => (typeof folder === 'string' ? folder : folder?.path ?? folder?.cwd)) : []),
  ].filter((folder) => typeof folder === 'string' && folder !== '');
  const kept = [];
  const keys = new Set();
  for (const folder of folders) {
    if (folder.toLowerCase().replace(/\//g, '\\').includes('\\appdata\\local\\temp\\')) continue;
    const key = pathKey(folder);
    if (keys.has(key)) continue;
    keys.add(key);
    kept.push(folder);
  }
  const outer = kept.filter((folder) => !kept.some((other) => other !== folder && pathKey(other) !== pathKey(folder) && isAtOrInside(folder, other)));
  return outer.sort((a, b) => a.localeCompare(b));
}
