// The six category tiles of the home page, in the order they are shown (three to a row).
import archives from '../../assets/Archives.svg';
import audio from '../../assets/Audio.svg';
import documents from '../../assets/Documents.svg';
import images from '../../assets/Images.svg';
import more from '../../assets/More.svg';
import videos from '../../assets/Video.svg';

export type Category = 'documents' | 'audio' | 'videos' | 'images' | 'archives' | 'other';

export interface TileInfo {
  category: Category;
  titleKey: string;
  icon: string;
}

export const TILES: readonly TileInfo[] = [
  { category: 'documents', titleKey: 'screens.home.tiles.documents', icon: documents },
  { category: 'audio', titleKey: 'screens.home.tiles.audio', icon: audio },
  { category: 'videos', titleKey: 'screens.home.tiles.videos', icon: videos },
  { category: 'images', titleKey: 'screens.home.tiles.images', icon: images },
  { category: 'archives', titleKey: 'screens.home.tiles.archives', icon: archives },
  { category: 'other', titleKey: 'screens.home.tiles.others', icon: more },
];
