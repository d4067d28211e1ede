// The detail panel of one duplicate group: every copy's path, the duplicates first and the kept
// copy last, each beside the icon of the group's kind of file, with hidden characters shown.
import List from '@mui/material/List';
import ListItem from '@mui/material/ListItem';
import ListItemIcon from '@mui/material/ListItemIcon';
import ListItemText from '@mui/material/ListItemText';

import FileTypeIcon from '../components/FileTypeIcon';
import VisibleText from '../components/VisibleText';
import type { DuplicateGroup } from '../records/duplicateGroup';

interface DuplicateGroupFilesProps {
  group: DuplicateGroup;
}

export default function DuplicateGroupFiles({ group }: DuplicateGroupFilesProps) {
  return (
    <List dense disablePadding sx={{ pl: 5, width: '100%' }}>
      {[...group.files, group.path].map((path) => (
        <ListItem key={path} disableGutters>
          <ListItemIcon>
            <FileTypeIcon extension={group.extension} />
          </ListItemIcon>
          <ListItemText
            secondary={<VisibleText text={path} />}
            slotProps={{ secondary: { sx: { fontSize: '0.8rem', wordBreak: 'break-all' } } }}
          />
        </ListItem>
      ))}
    </List>
  );
}
