Editor grid, outlines and axes: vertex colour times "Color" times the material's diffuse
colour. The orthographic grid's clip planes are set under the fixed-function model-view
matrix, so the shader writes gl_ClipVertex in that space.

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
attribute vec4 vertex_color;
uniform mat4 entitymatrix;
uniform mat4 projectioncameramatrix;
varying vec4 color;

void main()
{
	mat4 m = entitymatrix;
	m[0][3] = 0.0;
	m[1][3] = 0.0;
	m[2][3] = 0.0;
	m[3][3] = 1.0;
	vec4 world = m * vec4(vertex_position.xyz, 1.0);
	color = vertex_color;
	gl_ClipVertex = gl_ModelViewMatrix * world;
	gl_Position = projectioncameramatrix * world;
}

@OpenGL2.Fragment
#version 120
uniform vec4 Color;
uniform vec4 materialcolordiffuse;
varying vec4 color;

void main()
{
	gl_FragColor = color * Color * materialcolordiffuse;
}
