import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';

import FileTypeIcon from './FileTypeIcon';

describe('FileTypeIcon', () => {
  it.each([
    ['svg', 'image-icon'],
    ['jpg', 'image-icon'],
    ['mkv', 'video-icon'],
    ['flac', 'audio-icon'],
    ['pdf', 'documents-icon'],
    ['zip', 'archive-icon'],
    ['other', 'documents-icon'],
    ['heic', 'documents-icon'],
    ['', 'documents-icon'],
    ['JPG', 'documents-icon'],
    ['Zip', 'documents-icon'],
  ])('shows for "%s" the %s', (extension, icon) => {
    const { container } = render(<FileTypeIcon extension={extension} />);
    expect(screen.getByTestId(icon)).toBeInTheDocument();
    expect(container.querySelectorAll('svg')).toHaveLength(1);
  });
});
