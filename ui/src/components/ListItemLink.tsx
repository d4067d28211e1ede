// One entry of the navigation column: icon and label on one line, marked while its page is shown.
import ListItemButton from '@mui/material/ListItemButton';
import ListItemIcon from '@mui/material/ListItemIcon';
import ListItemText from '@mui/material/ListItemText';
import type { MouseEvent, ReactNode } from 'react';
import { Link, useLocation } from 'react-router-dom';

interface ListItemLinkProps {
  to: string;
  label: string;
  icon: ReactNode;
  disabled?: boolean;
}

export default function ListItemLink({ to, label, icon, disabled = false }: ListItemLinkProps) {
  const selected = useLocation().pathname === to;
  return (
    <ListItemButton
      component={Link}
      to={to}
      dense
      selected={selected}
      disabled={disabled}
      // A disabled entry only looks inert to the pointer; a click that still arrives (from the
      // keyboard or a script) must not navigate either.
      onClick={(event: MouseEvent) => {
        if (disabled) event.preventDefault();
      }}
      // The list is a column; an entry keeps its own height instead of sharing the column's.
      sx={{ flexGrow: 0, ...(selected ? { color: 'primary.main' } : {}) }}
    >
      <ListItemIcon>{icon}</ListItemIcon>
      <ListItemText
        primary={label}
        slotProps={{ primary: { noWrap: true, fontWeight: 500, color: 'inherit' } }}
      />
    </ListItemButton>
  );
}
