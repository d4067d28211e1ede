// Which file extensions (lower case, without the dot, compared exactly) belong to which kind of
// file. Anything in none of these lists is "other".
export const fileCategories = {
  images: [
    'jpg',
    'png',
    'gif',
    'webp',
    'tiff',
    'psd',
    'raw',
    'bmp',
    'heif',
    'indd',
    'jpeg',
    'svg',
    'ai',
    'eps',
  ],
  documents: ['doc', 'docx', 'ppt', 'pptx', 'xls', 'xlsx', 'pdf', 'txt', 'rtf', 'tex'],
  audio: ['mp3', 'wav', 'aac', 'ogg', 'flac', 'm4a', 'wma'],
  video: ['mp4', 'mov', 'avi', 'wmv', 'flv', 'mkv', 'webm'],
  archives: ['zip', 'rar', '7z', 'tar', 'gz', 'bz2', 'iso'],
} as const satisfies Record<string, readonly string[]>;

export type FileCategory = keyof typeof fileCategories;

export function isIn(category: FileCategory, extension: string): boolean {
  return (fileCategories[category] as readonly string[]).includes(extension);
}
