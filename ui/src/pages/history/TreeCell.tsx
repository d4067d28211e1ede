// The tree column's cell: indented by depth, an open/close button for rows that hold others, and
// the last part of the row's path on one line, cut with an ellipsis (the page style
// `grid-cell-text-shorten` on the cell does the cutting; it styles a span inside a div), with
// hidden characters of names shown, in the tooltip too.
import ExpandMoreIcon from '@mui/icons-material/ExpandMore';
import Box from '@mui/material/Box';
import IconButton from '@mui/material/IconButton';
import type { MRT_Row, MRT_TableInstance } from 'material-react-table';

import { VisibleTextPieces } from '../../components/VisibleText';
import { visibleName } from '../../format/visibleName';
import type { HistoryRow } from './buildHistoryRows';

const INDENT = 24;
const BUTTON_WIDTH = 34;

interface TreeCellProps {
  row: MRT_Row<HistoryRow>;
  table: MRT_TableInstance<HistoryRow>;
}

export default function TreeCell({ row, table }: TreeCellProps) {
  const { localization } = table.options;
  const { path } = row.original;
  const name = path[path.length - 1] ?? '';
  const open = row.getIsExpanded();
  return (
    <>
      <Box sx={{ width: row.depth * INDENT, flexShrink: 0 }} />
      {row.getCanExpand() ? (
        <IconButton
          size="small"
          aria-label={open ? localization.collapse : localization.expand}
          aria-expanded={open}
          onClick={(event) => {
            event.stopPropagation();
            row.toggleExpanded();
          }}
          sx={{ width: BUTTON_WIDTH, flexShrink: 0 }}
        >
          <ExpandMoreIcon
            fontSize="inherit"
            sx={{ transform: open ? 'rotateZ(0deg)' : 'rotateZ(-90deg)' }}
          />
        </IconButton>
      ) : (
        <Box sx={{ width: BUTTON_WIDTH, flexShrink: 0 }} />
      )}
      <Box sx={{ flex: '1 1 0', minWidth: 0, ml: 1, display: 'flex' }}>
        {/* Blanks kept as they are, on the one line the cut cell allows. */}
        <span title={visibleName(name)} style={{ whiteSpace: 'pre' }}>
          <VisibleTextPieces text={name} />
        </span>
      </Box>
    </>
  );
}
