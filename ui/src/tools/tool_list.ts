// The tools of the picture view in the toolbar's order, one for each of the registry's rows. The
// application root hands this list to the registry (`installTools`); a tool left out is not
// offered, and the list's test fails.

// Imported in the order the page has always loaded them: it is the order of their reactions to
// the stores.
import { eraserTool, pencilTool } from './pencil';
import { fillTool, gradientTool, replaceTool } from './fill_tools';
import { shapesTool } from './shapes_tool';
import { textTool } from './text_tool';
import { imageTool } from './image_stamp';
import { snapTool } from './snap';
import { spritesTool } from './sprites';
import { lassoTool, marqueeTool, moveTool, wandTool } from './select_tools';
import { frameTool } from './frame';
import { eyedropperTool, handTool, zoomTool, type Tool } from './registry';

export const toolList: readonly Tool[] = [
  frameTool,
  moveTool,
  marqueeTool,
  lassoTool,
  wandTool,
  pencilTool,
  eraserTool,
  fillTool,
  gradientTool,
  replaceTool,
  shapesTool,
  textTool,
  imageTool,
  spritesTool,
  snapTool,
  eyedropperTool,
  handTool,
  zoomTool,
];
