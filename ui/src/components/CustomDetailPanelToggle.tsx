// A grid row's button that opens and closes its detail panel. It asks the grid's own panel
// renderer whether the row has anything to show, so a row without content cannot be opened into
// an empty strip.
import ExpandMoreIcon from '@mui/icons-material/ExpandMore';
import IconButton from '@mui/material/IconButton';
import type { MRT_Row, MRT_RowData, MRT_TableInstance } from 'material-react-table';

interface CustomDetailPanelToggleProps<TData extends MRT_RowData> {
  row: MRT_Row<TData>;
  table: MRT_TableInstance<TData>;
}

export default function CustomDetailPanelToggle<TData extends MRT_RowData>({
  row,
  table,
}: CustomDetailPanelToggleProps<TData>) {
  const hasContent = Boolean(table.options.renderDetailPanel?.({ row, table }));
  const open = row.getIsExpanded();
  return (
    <IconButton
      size="small"
      aria-label={open ? 'Close' : 'Open'}
      aria-expanded={open}
      disabled={!hasContent}
      onClick={(event) => {
        // The row beneath may react to clicks of its own.
        event.stopPropagation();
        row.toggleExpanded();
      }}
    >
      <ExpandMoreIcon
        fontSize="inherit"
        sx={(theme) => ({
          transform: open ? 'rotateZ(180deg)' : 'rotateZ(0deg)',
          transition: theme.transitions.create('transform', {
            duration: theme.transitions.duration.shortest,
          }),
        })}
      />
    </IconButton>
  );
}
