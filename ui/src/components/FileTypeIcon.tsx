// The icon of a file's kind, picked by its extension. The kinds are tried in a fixed order, so an
// extension listed under two kinds shows the first; anything unlisted looks like a document.
import AudioFileIcon from '@mui/icons-material/AudioFile';
import FileCopyIcon from '@mui/icons-material/FileCopy';
import FolderZipIcon from '@mui/icons-material/FolderZip';
import ImageIcon from '@mui/icons-material/Image';
import VideoFileIcon from '@mui/icons-material/VideoFile';
import type { SvgIconProps } from '@mui/material/SvgIcon';
import type { ComponentType } from 'react';

import { isIn, type FileCategory } from '../records/fileCategories';

interface KindIcon {
  category: FileCategory;
  Icon: ComponentType<SvgIconProps>;
  testId: string;
}

const DOCUMENT: Omit<KindIcon, 'category'> = { Icon: FileCopyIcon, testId: 'documents-icon' };

const KIND_ICONS: readonly KindIcon[] = [
  { category: 'images', Icon: ImageIcon, testId: 'image-icon' },
  { category: 'video', Icon: VideoFileIcon, testId: 'video-icon' },
  { category: 'audio', Icon: AudioFileIcon, testId: 'audio-icon' },
  { category: 'documents', ...DOCUMENT },
  { category: 'archives', Icon: FolderZipIcon, testId: 'archive-icon' },
];

interface FileTypeIconProps extends SvgIconProps {
  extension: string;
}

export default function FileTypeIcon({ extension, ...iconProps }: FileTypeIconProps) {
  const { Icon, testId } = KIND_ICONS.find(({ category }) => isIn(category, extension)) ?? DOCUMENT;
  return <Icon data-testid={testId} {...iconProps} />;
}
